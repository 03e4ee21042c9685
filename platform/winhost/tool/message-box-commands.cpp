// Message boxes of the simulated desktop: list the open ones, answer one as the person would.
#include <iostream>
#include <optional>
#include <string>

#include "commands.h"
#include "winhost/errors.h"
#include "winhost/message-boxes.h"
#include "winhost/text.h"

namespace winhost::tool {
namespace {

constexpr const char* kMessageUsage = "message list | message answer [ID] [--button ok]   (without ID: the oldest open box)";

// One line per box; line breaks of the text shown as "\n".
void PrintBoxes() {
  for (const auto& box : GetHostMessageBoxes()) {
    std::string text;
    for (char c : ToUtf8(box.text)) text += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::cout << "  " << box.id << "\tpid " << box.owner_pid << "\ttype " << box.type << "\t\"" << ToUtf8(box.caption)
              << "\"\t\"" << text << "\"\n";
  }
}

int Answer(const Arguments& words) {
  std::optional<std::int64_t> id;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--button") {
      Expect(i + 1 < words.size(), kMessageUsage);
      if (words[++i] != "ok") BadArgument("--button must be ok, not \"" + words[i] + "\"");
    } else {
      Expect(!id, kMessageUsage);
      id = static_cast<std::int64_t>(ParseNumber(words[i], "ID", 0x7FFFFFFFFFFFFFFFull, 1));
    }
  }
  if (!id) {
    const auto boxes = GetHostMessageBoxes();
    if (boxes.empty()) return Failed("no message box is open");
    id = boxes.front().id;
  }
  if (!AnswerHostMessageBox(*id, IDOK)) {
    return Failed("cannot answer the message box " + std::to_string(*id) + ": " + DescribeCode(GetLastError()));
  }
  return kExitDone;
}

int Message(const Arguments& words) {
  Expect(!words.empty(), kMessageUsage);
  if (words[0] == "list") {
    Expect(words.size() == 1, kMessageUsage);
    PrintBoxes();
    return kExitDone;
  }
  Expect(words[0] == "answer", kMessageUsage);
  return Answer(Arguments(words.begin() + 1, words.end()));
}

const CommandGroup message_box_commands({{"message", kMessageUsage, Message}});

const ShowSectionRegistration message_box_section(46, [] {
  if (GetHostMessageBoxes().empty()) return;
  std::cout << "== message boxes\n";
  PrintBoxes();
});

const JsonSectionRegistration message_box_json("message_boxes", [] {
  nlohmann::json boxes = nlohmann::json::array();
  for (const auto& box : GetHostMessageBoxes()) {
    boxes.push_back({{"id", box.id},
                     {"pid", box.owner_pid},
                     {"caption", ToUtf8(box.caption)},
                     {"text", ToUtf8(box.text)},
                     {"type", box.type}});
  }
  return boxes;
});

}  // namespace
}  // namespace winhost::tool
