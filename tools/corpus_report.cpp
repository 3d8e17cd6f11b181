// Loads every picture file of a test-image corpus through CDibImage::LoadFromFile and
// prints, per suite folder (each folder directly under the corpus), a Markdown table
// of the files tried, decoded, failed cleanly, crashed and hung.
//
//   corpus_report CORPUS_DIR [SECONDS]
//
// Each file is loaded in a child process of its own, so that a crash is counted
// instead of ending the run, and a load that takes longer than SECONDS (default 10) is
// killed and counted as hung. The suites' licence, readme and text files are left out.
// The paths of files that crashed or hung are listed after the table. Exit status 0
// when nothing crashed or hung, 1 otherwise, 2 on a usage error.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "slots/DibImage.h"

namespace {

namespace fs = std::filesystem;

// Exit statuses of the child; anything else (a sanitizer's report, a signal) is a crash.
constexpr int kChildDecoded = 10;
constexpr int kChildFailed = 11;

enum class Outcome { kDecoded, kFailed, kCrashed, kHung };

struct Counts {
  std::size_t tried = 0;
  std::size_t decoded = 0;
  std::size_t failed = 0;
  std::size_t crashed = 0;
  std::size_t hung = 0;

  void Add(Outcome outcome) {
    ++tried;
    switch (outcome) {
      case Outcome::kDecoded:
        ++decoded;
        break;
      case Outcome::kFailed:
        ++failed;
        break;
      case Outcome::kCrashed:
        ++crashed;
        break;
      case Outcome::kHung:
        ++hung;
        break;
    }
  }
};

// The suites' own documents: licences, readmes, notes and text files.
bool IsDocument(const fs::path& path) {
  static constexpr std::array<const char*, 7> kExtensions = {".txt",  ".md",  ".html",  ".toml",
                                                             ".list", ".md5", ".sha256"};
  static constexpr std::array<const char*, 5> kPrefixes = {"LICENSE", "COPYING", "COPYRIGHT", "README", "NOTES"};
  const std::string ext = path.extension().string();
  const std::string name = path.filename().string();
  return std::any_of(kExtensions.begin(), kExtensions.end(), [&ext](const char* e) { return ext == e; }) ||
         std::any_of(kPrefixes.begin(), kPrefixes.end(), [&name](const char* p) { return name.starts_with(p); });
}

Outcome LoadInChild(const fs::path& path, std::chrono::seconds limit) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    return Outcome::kCrashed;
  }
  if (pid == 0) {
    CDibImage picture;
    ::_exit(picture.LoadFromFile(path.string()) == gdi::kOk ? kChildDecoded : kChildFailed);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return Outcome::kHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildDecoded) {
    return Outcome::kDecoded;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kChildFailed) {
    return Outcome::kFailed;
  }
  return Outcome::kCrashed;
}

std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && !IsDocument(it->path())) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void PrintRow(const std::string& name, const Counts& c) {
  std::printf("| %s | %zu | %zu | %zu | %zu | %zu |\n", name.c_str(), c.tried, c.decoded, c.failed, c.crashed, c.hung);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || !fs::is_directory(argv[1])) {
    std::fprintf(stderr, "usage: corpus_report CORPUS_DIR [SECONDS]\n");
    return 2;
  }
  const long seconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 10;
  if (seconds <= 0) {
    std::fprintf(stderr, "corpus_report: SECONDS must be a positive number\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  std::vector<fs::path> suites;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.is_directory()) {
      suites.push_back(entry.path());
    }
  }
  std::sort(suites.begin(), suites.end());

  std::printf("| Suite | Tried | Decoded | Failed cleanly | Crashed | Hung |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  Counts total;
  std::vector<std::string> problems;
  for (const fs::path& suite : suites) {
    Counts counts;
    for (const fs::path& file : FilesUnder(suite)) {
      const Outcome outcome = LoadInChild(file, std::chrono::seconds(seconds));
      counts.Add(outcome);
      total.Add(outcome);
      if (outcome == Outcome::kCrashed || outcome == Outcome::kHung) {
        problems.push_back((outcome == Outcome::kCrashed ? "crashed: " : "hung: ") + file.string());
      }
    }
    PrintRow(suite.filename().string(), counts);
  }
  PrintRow("**all**", total);
  for (const std::string& line : problems) {
    std::printf("%s\n", line.c_str());
  }
  return problems.empty() ? 0 : 1;
}
