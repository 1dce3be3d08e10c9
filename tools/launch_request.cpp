/*
 * Parses a launcher command line into the proxy request block. Words splits the line, PutText
 * writes each text field, and NamesServer decides the result of every line that was not refused.
 */
#include "tools/launch_request.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace vmr::tools {
namespace {

// Runs of blanks and tabs count as one separator, so "tcpip  srv\t1" gives three words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Zero-fills the whole field before copying, so a shorter text ends in zeros; the kMaxWord checks
// before each call keep the text within the field.
void PutText(ProxyRequest* block, size_t offset, const std::string& text) {
  std::memset(block->data() + offset, 0, proxy::kFieldSize);
  std::memcpy(block->data() + offset, text.data(), text.size());
}

// The console takes a TCP/IP server's name from the name field, or from the fourth
// word's when that is empty: a request that leaves both empty names no server.
LaunchParse NamesServer(ProxyRequest& block) {
  if (block[proxy::kServerName] != 0 || block[proxy::kFourthWord] != 0) return LaunchParse::kServer;
  block.fill(0);
  return LaunchParse::kNoRequest;
}

}  // namespace

// Zeroing first makes every early return leave the block all zero.
LaunchParse ParseLaunchCommandLine(const std::string& line, ProxyRequest* block) {
  block->fill(0);
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return LaunchParse::kNoRequest;
  std::string first = words[0];
  for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (first != "TCPIP") return LaunchParse::kNoRequest;
  const std::string name = words.size() > 1 ? words[1] : std::string();
  const std::string fourth = words.size() > 3 ? words[3] : std::string();
  if (name.size() > proxy::kMaxWord) return LaunchParse::kWordTooLong;

  (*block)[proxy::kTransport] = proxy::kTransportTcpip;
  PutText(block, proxy::kServerName, name);
  if (words.size() < 3) {
    (*block)[proxy::kFlag] = 1;
    return NamesServer(*block);
  }
  // Flag "0" clears the name, so only the fourth word can name the server. Flag "1" keeps the name
  // up to its first ':'; for example, "srv:5000" gives "srv".
  if (words[2] == "0") {
    PutText(block, proxy::kServerName, "");
  } else if (words[2] == "1") {
    PutText(block, proxy::kServerName, name.substr(0, name.find(':')));
    (*block)[proxy::kFlag] = 1;
  } else {
    return NamesServer(*block);  // transport and name stay, flag 0
  }
  // Transport and name are already written here, so a refusal must clear the block again.
  if (fourth.size() > proxy::kMaxWord) {
    block->fill(0);
    return LaunchParse::kWordTooLong;
  }
  PutText(block, proxy::kFourthWord, fourth);
  return NamesServer(*block);
}

}  // namespace vmr::tools
