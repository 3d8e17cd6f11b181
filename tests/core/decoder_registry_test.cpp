// The decoder registry: the table it makes, and the file-name extensions it gives the
// rest of the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/imaging/Decoder.h"
#include "tests/core/decode_harness.h"

namespace {

using namespace imaging;

// The extensions are written by hand in the registry: each one lower case, starting with a
// dot, separated by single spaces, and claimed by one decoder only.
TEST(DecoderRegistry, ExtensionsAreWellFormedAndUnique) {
  std::set<std::string> seen;
  ASSERT_FALSE(Decoders().empty());
  for (const DecoderEntry* entry : Decoders()) {
    SCOPED_TRACE(std::string(entry->name));
    ASSERT_FALSE(entry->extensions.empty());
    std::string_view rest = entry->extensions;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      const std::string extension(rest.substr(0, space));
      EXPECT_GE(extension.size(), 2u) << "empty extension (two spaces?)";
      EXPECT_EQ(extension.front(), '.');
      for (const char c : extension.substr(1)) {
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << extension;
      }
      EXPECT_TRUE(seen.insert(extension).second) << extension << " claimed twice";
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      EXPECT_TRUE(space == std::string_view::npos || !rest.empty()) << "a trailing space";
    }
  }
}

// A lower-cased path is a picture's when it ends in one of the extensions (today's formats
// included); only the end
// of the path counts, and nothing but the whole extension.
TEST(DecoderRegistry, PictureExtensions) {
  struct Case {
    std::string_view path;
    bool picture;
  };
  const Case cases[] = {
      {"/p/a.jpg", true},      {"/p/a.jpe", true},    {"/p/a.jpeg", true},   {"/p/a.jfif", true},  {"/p/a.png", true},
      {"/p/a.gif", true},      {"/p/a.bmp", true},    {"/p/a.tif", true},    {"/p/a.tiff", true},  {".jpg", true},
      {"/p/.png", true},       {"/p/a.jp", false},    {"/p/ajpg", false},    {"jpg", false},       {"", false},
      {"/p/a.png.txt", false}, {"/p/a.gif ", false},  {"/p/a.tiff2", false}, {"/p/a.jpg/", false}, {"/p/a.webp", true},
      {"/p/a.avif", true},     {"/p/a.heic", true},   {"/p/a.heif", true},   {"/p/a.hif", true},   {"/p/a.jxl", true},
      {"/p/a.jxr", false},     {"/p/a.heics", false}, {"/p/awebp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasPictureExtension(c.path), c.picture) << "\"" << c.path << "\"";
  }
}

// Bytes no sniffer knows are refused as such, not as a damaged file of some format.
TEST(DecoderRegistry, UnknownBytesAreRefusedAsSuch) {
  for (const decode_harness::Bytes& bytes :
       {decode_harness::Bytes{}, decode_harness::Bytes{'G', 'I', 'F', '8', '8', 'a'}, decode_harness::Bytes{'B'},
        decode_harness::Bytes{0xFF, 0xD8}, decode_harness::Bytes{'I', 'I', 0, 42}}) {
    EXPECT_EQ(decode_harness::RefusalOf(bytes), Refusal::kUnknownFormat) << testing::PrintToString(bytes);
  }
}

// The fuzz build makes one target per line of fuzz/decoders.txt: every entry of the table has
// its line, named by the entry's name in lower case, and every line names an entry, so that a
// new decoder cannot go unfuzzed nor a removed one leave a target behind.
TEST(DecoderRegistry, EveryEntryHasAFuzzTarget) {
  std::ifstream list(VELMORA_SOURCE_DIR "/fuzz/decoders.txt");
  ASSERT_TRUE(list) << "cannot read " VELMORA_SOURCE_DIR "/fuzz/decoders.txt";
  std::set<std::string> targets;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::istringstream words(line);
    std::string target;
    words >> target;
    EXPECT_TRUE(targets.insert(target).second) << target << " listed twice";
  }
  std::set<std::string> names;
  for (const DecoderEntry* entry : Decoders()) {
    std::string name(entry->name);
    std::ranges::transform(name, name.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    EXPECT_TRUE(targets.contains(name)) << entry->name << " has no fuzz target in fuzz/decoders.txt";
    names.insert(name);
  }
  for (const std::string& target : targets) {
    EXPECT_TRUE(names.contains(target)) << "fuzz/decoders.txt lists " << target << ", which no decoder is";
  }
}

}  // namespace
