// A firmware file to try the programs with: the identity string of a kind,
// a header the simulated device accepts, and a payload of reproducible
// bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamrisk::devsim {

enum class SampleKind { Video, Processor, User };

// "video", "processor" or "user"; nothing for any other word.
std::optional<SampleKind> ParseSampleKind(const std::string& word);
// The kind a file's extension names (.vtf, .vtr, .vte); processor otherwise.
SampleKind SampleKindFor(const std::string& path);
// "processor firmware (MAIN CPU)".
std::string DescribeSampleKind(SampleKind kind);

// `size` bytes in all (at least 33): the header names InitCommand 0x01, so
// the device reads its circuit type at reply position 7, and `circuitType`.
std::vector<std::uint8_t> MakeSample(SampleKind kind, std::int64_t size, std::uint8_t circuitType);
// Writes it to `path`, replacing what was there; false with errno set.
bool WriteSample(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tamrisk::devsim
