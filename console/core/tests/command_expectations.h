// What each console command code must do, written out by hand for the tests and
// kept apart from the dispatcher's own table, so that a wrong entry there cannot
// also be the expectation it is checked against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace vmr::console::testing {

// Where the server's configuration time stamp goes in a command's request.
enum class StampIn { kRequest, kComponentRecord, kConnection };

struct ExpectedStamp {
  uint32_t code;
  StampIn where;
  uint32_t at;       // byte offset of the 32-bit stamp
  uint8_t job_kind;  // written at request byte 6; 0: the caller's own (or not a job)
};

inline constexpr ExpectedStamp kExpectedStamps[] = {
    {0, StampIn::kComponentRecord, 6, 0},  {1, StampIn::kComponentRecord, 6, 0},
    {2, StampIn::kConnection, 0, 0},       {3, StampIn::kConnection, 0, 0},
    {4, StampIn::kRequest, 101, 0},        {5, StampIn::kRequest, 4, 0},
    {6, StampIn::kRequest, 8, 0},          {7, StampIn::kRequest, 8, 0},
    {8, StampIn::kRequest, 64, 7},         {9, StampIn::kRequest, 64, 6},
    {10, StampIn::kRequest, 64, 1},        {11, StampIn::kRequest, 64, 0},
    {12, StampIn::kRequest, 64, 4},        {13, StampIn::kRequest, 4, 0},
    {15, StampIn::kRequest, 64, 3},        {16, StampIn::kRequest, 37, 0},
    {17, StampIn::kRequest, 7, 0},         {18, StampIn::kRequest, 64, 13},
    {19, StampIn::kRequest, 64, 0},        {20, StampIn::kRequest, 7, 0},
    {21, StampIn::kRequest, 8, 0},         {39, StampIn::kComponentRecord, 6, 0},
    {40, StampIn::kComponentRecord, 6, 0}, {41, StampIn::kRequest, 8, 0},
    {42, StampIn::kRequest, 8, 0},         {43, StampIn::kRequest, 5, 0},
    {44, StampIn::kRequest, 4, 0},         {54, StampIn::kRequest, 12, 0},
    {56, StampIn::kRequest, 4, 0},         {57, StampIn::kRequest, 4, 0},
    {58, StampIn::kRequest, 4, 0},         {59, StampIn::kRequest, 4, 0},
    {60, StampIn::kRequest, 4, 0},         {61, StampIn::kRequest, 0, 0},
    {63, StampIn::kRequest, 64, 15},       {64, StampIn::kRequest, 0, 0},
};

// The codes that are no command; every other code from 0 to 64 is one.
inline constexpr uint32_t kExpectedUnknownCodes[] = {14, 32};
// Codes that need read-write privilege (28: for every operation but the query, 1).
inline constexpr uint32_t kExpectedPrivileged[] = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15,
                                                   16, 17, 18, 19, 20, 23, 25, 26, 28, 30, 31,
                                                   41, 42, 43, 44, 46, 49, 53, 57, 58, 59, 63, 64};
// Codes whose errors the state check and the session recovery do not show.
inline constexpr uint32_t kExpectedQuiet[] = {22, 45, 51, 52};
// Codes a server that refuses guests still takes without a password.
inline constexpr uint32_t kExpectedAllowedWhileLocked[] = {28, 34, 51, 52, 62};

template <size_t N>
bool Listed(const uint32_t (&codes)[N], uint32_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

inline const ExpectedStamp* ExpectedStampOf(uint32_t code) {
  for (const ExpectedStamp& s : kExpectedStamps) {
    if (s.code == code) return &s;
  }
  return nullptr;
}

}  // namespace vmr::console::testing
