/*
 * Turns the user's default locale identifier into a short language code, and that code into an
 * English language name. GetSystemLanguage calls GetSystemLanguageCode, which looks the identifier
 * up in CodesByLocale, and then looks the code up in NamesByCode. Both tables are built once on
 * first use and never change. An identifier with no entry gives "en".
 */
#include "localization/system-language.h"

#include <map>

#include "winhost/environment.h"

namespace SystemHelper::SystemInfo {
namespace {

using winhost::LCID;

// The whole identifier is compared, sort-order bits included: a sort variant falls back to "en".
const std::map<LCID, std::wstring>& CodesByLocale() {
  static const auto* codes = [] {
    // Each identifier maps to one code, so several regional variants share one code (five German,
    // fifteen French). 0x0416 and 0x0816 are kept apart as "pt-br" and "pt".
    auto* table = new std::map<LCID, std::wstring>{
        {0x0406, L"da"},
        {0x0407, L"de"}, {0x0807, L"de"}, {0x0C07, L"de"}, {0x1007, L"de"}, {0x1407, L"de"},
        {0x040B, L"fi"},
        {0x040C, L"fr"}, {0x080C, L"fr"}, {0x0C0C, L"fr"}, {0x100C, L"fr"}, {0x140C, L"fr"},
        {0x180C, L"fr"}, {0x1C0C, L"fr"}, {0x240C, L"fr"}, {0x280C, L"fr"}, {0x2C0C, L"fr"},
        {0x300C, L"fr"}, {0x340C, L"fr"}, {0x380C, L"fr"}, {0x0462, L"fr"},
        {0x0410, L"it"}, {0x0810, L"it"},
        {0x0411, L"ja"},
        {0x0412, L"ko"},
        {0x0413, L"nl"}, {0x0813, L"nl"},
        {0x0414, L"no"}, {0x0814, L"no"},
        {0x0415, L"pl"},
        {0x0416, L"pt-br"},
        {0x0816, L"pt"},
        {0x041D, L"sv"},
    };
    // Spanish: every sublanguage from 0x040A to 0x500A.
    for (LCID lcid = 0x040A; lcid <= 0x500A; lcid += 0x0400) (*table)[lcid] = L"es";
    // The loop adds 0x0400 each time: 0x040A, 0x080A, 0x0C0A … 0x500A, which is 20 identifiers.
    // 0x540A is not added.
    return table;
  }();
  return *codes;
}

const std::map<std::wstring, std::wstring>& NamesByCode() {
  // Every code CodesByLocale can return, plus the "en" fallback, has a name here.
  static const auto* names = new std::map<std::wstring, std::wstring>{
      {L"en", L"English"}, {L"fr", L"French"},     {L"de", L"German"},   {L"it", L"Italian"},
      {L"es", L"Spanish"}, {L"pt", L"Portuguese"}, {L"pt-br", L"Brazilian"}, {L"ja", L"Japanese"},
      {L"da", L"Danish"},  {L"nl", L"Dutch"},      {L"sv", L"Swedish"},  {L"pl", L"Polish"},
      {L"fi", L"Finnish"}, {L"no", L"Norwegian"},  {L"ko", L"Korean"}};
  return *names;
}

}  // namespace

std::wstring GetSystemLanguageCode() {
  const auto& codes = CodesByLocale();
  // An exact key match. 0x1040A misses 0x040A and falls back.
  auto found = codes.find(winhost::GetUserDefaultLCID());
  return found == codes.end() ? L"en" : found->second;
}

std::wstring GetSystemLanguage() {
  const auto& names = NamesByCode();
  auto found = names.find(GetSystemLanguageCode());
  // The shown tables never reach the empty result, because every code they produce has a name.
  return found == names.end() ? std::wstring() : found->second;
}

}  // namespace SystemHelper::SystemInfo
