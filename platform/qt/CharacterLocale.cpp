/*
 * Switches LC_CTYPE to UTF-8 in steps, stopping at the first that works: the current locale, its
 * language with UTF-8, then C.UTF-8.
 */
#include "platform/qt/CharacterLocale.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <string>

namespace {

bool IsUtf8Codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

}  // namespace

bool UseUtf8CharacterLocale() {
  if (IsUtf8Codeset()) return true;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string returned.
  std::string language = current != nullptr ? current : "";
  // "de_DE.ISO-8859-1@euro" -> "de_DE": the encoding and the variant go.
  language = language.substr(0, language.find_first_of(".@"));
  // The codeset is checked again after each switch, so success rests on what the C library
  // reports.
  if (!language.empty() && language != "C" && language != "POSIX" &&
      std::setlocale(LC_CTYPE, (language + ".UTF-8").c_str()) != nullptr && IsUtf8Codeset()) {
    return true;
  }
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && IsUtf8Codeset();
}
