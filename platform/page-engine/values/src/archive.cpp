// Page archives: a zip held in memory, every entry read at opening time.
#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include "page-engine-values/archive.h"
#include "page-engine-values/values.h"

// Holds its own copy of each file entry's bytes; pointers from GetArchiveItem stay valid until
// CloseArchive deletes it, since nothing is added after opening.
struct EngineArchive {
  std::map<std::string, std::vector<std::uint8_t>> items;  // by lower-case path
};

namespace page_engine {
namespace {

// Strips leading slashes and lowers ASCII A–Z only, so "/Pages/Main.JS" and "pages/main.js" give
// the same key; other bytes, UTF-8 included, stay as they are.
std::string Key(std::string path) {
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  for (auto& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path;
}

}  // namespace

HSARCHIVE OpenArchive(const std::uint8_t* data, std::uint32_t size) {
  if (!data || !size) return nullptr;
  zip_error_t error;
  zip_error_init(&error);
  // Once zip_open_from_source succeeds the zip owns the source and zip_discard releases it; only
  // on failure is it freed here.
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!zip) {
    if (source) zip_source_free(source);
    return nullptr;
  }
  auto* archive = new EngineArchive();
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  bool ok = true;
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    zip_stat_t stat;
    // An entry without a readable name and size fails the whole archive rather than opening it
    // partly.
    if (zip_stat_index(zip, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
      ok = false;
      break;
    }
    const std::string name = stat.name;
    // Directory entries, whose names end in '/', hold no bytes and are skipped.
    if (!name.empty() && name.back() == '/') continue;
    std::vector<std::uint8_t> bytes(stat.size);
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    // A short or failed read also fails the archive.
    ok = file && zip_fread(file, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    if (file) zip_fclose(file);
    // Names that give the same key overwrite each other, so the later entry wins.
    archive->items[Key(name)] = std::move(bytes);
  }
  zip_discard(zip);
  if (!ok) {
    delete archive;
    return nullptr;
  }
  return archive;
}

int GetArchiveItem(HSARCHIVE archive, const char16_t* path, const std::uint8_t** data, std::uint32_t* size) {
  if (!archive || !path || !data || !size) return 0;
  const std::string key = Key(Utf16ToUtf8(path));
  auto it = archive->items.find(key);
  // An exact match comes first; a miss retries with ".js", so "app/main" finds "app/main.js".
  if (it == archive->items.end()) it = archive->items.find(key + ".js");
  if (it == archive->items.end()) return 0;
  *data = it->second.data();
  *size = static_cast<std::uint32_t>(it->second.size());
  return 1;
}

int CloseArchive(HSARCHIVE archive) {
  delete archive;
  // Returns 0 for a null handle and 1 otherwise.
  return archive ? 1 : 0;
}

}  // namespace page_engine
