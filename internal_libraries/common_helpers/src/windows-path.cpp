/*
 * Compares Windows-style paths as text, without touching the disk. Each path is split at either
 * slash kind into elements, each element is case-folded one character for one through a sorted
 * range table, and element lists are compared from the front. NormalElements also lets ".." drop
 * the element before it. WindowsPathRestAfter resolves ".." only in the folder, matches the path's
 * raw elements, and returns the path's own spelling after the folder.
 */
#include "common_helpers/windows-path.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common_helpers/text.h"

namespace {

// Characters first, first+stride, … up to last fold by adding delta; the table is searched by
// first, so it must stay sorted by it.
struct FoldingRange {
  std::uint16_t first;
  std::uint16_t last;
  std::uint16_t stride;
  std::int32_t delta;
};

constexpr FoldingRange kFoldingRanges[] = {
#include "simple-case-folding.inc"
};

wchar_t FoldCharacter(wchar_t c) {
  // Values above 0xFFFF, and negative ones where wchar_t is signed, come back unchanged.
  if (c < 0 || c > 0xFFFF) return c;
  const auto* range = std::upper_bound(std::begin(kFoldingRanges), std::end(kFoldingRanges), c,
                                       [](wchar_t value, const FoldingRange& r) { return value < r.first; });
  if (range == std::begin(kFoldingRanges)) return c;
  --range;
  // The range found is the last one starting at or below c; c folds only if it lies within it and
  // a whole number of strides past its first.
  if (c > range->last || (c - range->first) % range->stride != 0) return c;
  return static_cast<wchar_t>(c + range->delta);
}

struct Element {
  std::wstring key;      // case-folded
  std::size_t end = 0;   // offset in the text just past the element
};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path's elements; a leading separator counts as an element of its own (a rooted path).
std::vector<Element> Elements(std::string_view text) {
  std::vector<Element> elements;
  // A leading separator becomes the element "/" with end 1, so a rooted path never matches a
  // relative one.
  if (!text.empty() && IsSeparator(text.front())) elements.push_back({L"/", 1});
  std::size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && IsSeparator(text[position])) ++position;
    std::size_t end = position;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view element = text.substr(position, end - position);
    // Empty elements from repeated separators and "." are skipped; `end` keeps the raw offset so
    // the rest can be cut from the original text.
    if (!element.empty() && element != ".") elements.push_back({FoldWindowsCase(Utf8ToUtf16(element)), end});
    position = end;
  }
  return elements;
}

// The elements with ".." taking away the one before it, as a folder of ours is normalised.
std::vector<Element> NormalElements(const std::filesystem::path& path) {
  std::vector<Element> elements;
  for (auto& element : Elements(path.native())) {
    // A ".." at the start, after the root or after another kept ".." has nothing to drop and is
    // kept.
    if (element.key == L".." && !elements.empty() && elements.back().key != L"/" && elements.back().key != L"..") {
      elements.pop_back();
    } else {
      elements.push_back(std::move(element));
    }
  }
  return elements;
}

// How many leading elements of `path` match all of `folder`; nothing when they do not.
std::optional<std::size_t> MatchFolder(const std::vector<Element>& path, const std::vector<Element>& folder) {
  if (folder.empty() || path.size() < folder.size()) return std::nullopt;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (path[i].key != folder[i].key) return std::nullopt;
  }
  return folder.size();
}

}  // namespace

std::wstring FoldWindowsCase(std::wstring_view text) {
  std::wstring folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldCharacter);
  return folded;
}

bool IsSameWindowsPath(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto a_elements = NormalElements(a);
  const auto b_elements = NormalElements(b);
  return a_elements.size() == b_elements.size() && MatchFolder(a_elements, b_elements).has_value();
}

bool IsSameOrInsideWindowsPath(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return MatchFolder(NormalElements(path), NormalElements(folder)).has_value();
}

std::optional<std::string> WindowsPathRestAfter(std::string_view path, const std::filesystem::path& folder) {
  const auto elements = Elements(path);
  const auto matched = MatchFolder(elements, NormalElements(folder));
  if (!matched) return std::nullopt;
  // The rest starts just past the last matched element, so it begins with its separator ("/Set
  // 1\\Drv") or is empty on an exact match.
  return std::string(path.substr(elements[*matched - 1].end));
}
