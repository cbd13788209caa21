// The run-time errors: the message of every number, written out here apart
// from the program's table so that a changed word fails; the numbers without
// one; how each ending travels; the report line and its failure location.
#include "runtime/run_time_errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/test_helpers.h"

namespace {

RunTimeError Raised(int number) {
  return EndingOf([number] { RaiseRunTimeError(number); });
}

}  // namespace

TEST(RunTimeErrors, EveryNumberHasItsMessageAndTheRestAreUnprintable) {
  const struct {
    int number;
    const char* message;
  } table[] = {
      {5, "Illegal function call"},   {6, "Overflow"},           {7, "Out of memory"},
      {11, "Division by zero"},       {13, "Type mismatch"},     {14, "Out of string space"},
      {24, "Device timeout"},         {25, "Device fault"},      {27, "Out of paper"},
      {52, "Bad file name or number"}, {55, "File already open"}, {57, "Device I/O error"},
      {61, "Disk full"},              {62, "Input past end of file"}, {63, "Bad record number"},
      {64, "Bad file name"},          {67, "Too many files"},    {68, "Device unavailable"},
      {70, "Permission denied"},      {71, "Disk not ready"},    {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"},    {255, "Unprintable error"},
  };
  for (int number = -1; number <= 256; ++number) {
    const char* expected = "Unprintable error";
    for (const auto& row : table) {
      if (row.number == number) expected = row.message;
    }
    EXPECT_STREQ(ErrorMessage(number), expected) << number;
  }
  EXPECT_EQ(std::size(kErrorMessages), std::size(table)) << "a message the list above does not know";
}

TEST(RunTimeErrors, EachEndingCarriesItsKindNumberAndPlace) {
  const RunTimeError error = Raised(ErrorNumber::DiskFull);
  EXPECT_EQ(error.kind, EndingKind::Error);
  EXPECT_EQ(error.number, 61);
  EXPECT_NE(std::string(error.where.file_name()).find("run_time_errors_test.cpp"), std::string::npos);
  EXPECT_EQ(EndingOf([] { EndProgram(); }).kind, EndingKind::Normal);
  EXPECT_EQ(EndingOf([] { EndOnBreak(); }).kind, EndingKind::Break);
}

TEST(RunTimeErrors, ReportLineIsMessageModuleAndAddress) {
  const RunTimeError error = Raised(ErrorNumber::PathNotFound);
  EXPECT_EQ(ReportLine(error), "Path not found in module BINSLIDE at address " + FailureLocation(error.where));
  EXPECT_EQ(ReportLine(Raised(200)).rfind("Unprintable error in module BINSLIDE at address ", 0), 0u);
}

TEST(RunTimeErrors, FailureLocationIsFixedPerCallSite) {
  // Raised() has one call site of RaiseRunTimeError, so every error it makes
  // names the same place; two other statements name two other places. The
  // offset is the line, the segment the file's name without its folders.
  const std::string location = FailureLocation(Raised(5).where);
  EXPECT_TRUE(std::regex_match(location, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << location;
  EXPECT_EQ(FailureLocation(Raised(61).where), location);
  const auto here = std::source_location::current();
  const auto there = std::source_location::current();
  EXPECT_NE(FailureLocation(here), FailureLocation(there));
  EXPECT_NE(FailureLocation(here), location);
  EXPECT_EQ(FailureLocation(here).substr(0, 5), FailureLocation(there).substr(0, 5)) << "one file, one segment";
  char line[5];
  std::snprintf(line, sizeof line, "%04X", unsigned(here.line()));
  EXPECT_EQ(FailureLocation(here).substr(5), line);
}
