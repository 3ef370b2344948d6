/*
 * One table ties each sample kind to its word, extension, identity text and description, and the
 * lookups search it from top to bottom. MakeSample builds the file in memory from the table's
 * identity text, and WriteSample then puts those bytes on disk.
 */
#include "tools/devsim/sample_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/firmware_image.h"

namespace tamrisk::devsim {
namespace {

struct KindInfo {
    SampleKind kind;
    const char* word;
    const char* extension;
    // MakeSample copies kIdentityLength bytes from here without looking for an end, so the padding
    // blanks count: each text below is 24 characters long.
    const char* identity;
    const char* description;
};

const KindInfo kKinds[] = {
    {SampleKind::Video, "video", ".vtf", "Vantor 4x2 FPGA EEPROM  ",
     "video firmware (FPGA EEPROM)"},
    {SampleKind::Processor, "processor", ".vtr", "Vantor 4x2 MAIN CPU     ",
     "processor firmware (MAIN CPU)"},
    {SampleKind::User, "user", ".vte", "Vantor 4x2 DATA EEPROM  ", "user firmware (DATA EEPROM)"},
};

const KindInfo& InfoOf(SampleKind kind) {
    for (const KindInfo& k : kKinds) {
        if (k.kind == kind) return k;
    }
    // A value outside the table falls back to the processor entry by its index, so reordering
    // kKinds would change the fallback.
    return kKinds[1];
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The InitCommand of a sample: any value but 0x00 and 0x20 reads position 7.
constexpr std::uint8_t kSampleInitCommand = 0x01;

}  // namespace

std::optional<SampleKind> ParseSampleKind(const std::string& word) {
    for (const KindInfo& k : kKinds) {
        if (word == k.word) return k.kind;
    }
    return std::nullopt;
}

SampleKind SampleKindFor(const std::string& path) {
    for (const KindInfo& k : kKinds) {
        // Letter case counts: "a.vtf" is a video file, "a.VTF" falls through to processor.
        if (EndsWith(path, k.extension)) return k.kind;
    }
    return SampleKind::Processor;
}

std::string DescribeSampleKind(SampleKind kind) {
    return InfoOf(kind).description;
}

std::vector<std::uint8_t> MakeSample(SampleKind kind, std::int64_t size, std::uint8_t circuitType) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0x00);
    std::memcpy(bytes.data(), InfoOf(kind).identity, kIdentityLength);
    bytes[kIdentityLength] = kSampleInitCommand;
    bytes[kIdentityLength + 1] = circuitType;
    // The same bytes for the same size every time, and no run of equal
    // blocks that would hide a block sent twice or out of turn.
    std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(size);
    for (std::size_t i = kHeaderLength; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat soon: the lowest
        // byte would come round again after at most 256 steps.
        bytes[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

bool WriteSample(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    // fclose flushes what is still buffered, so a full disk may show only here. After a failed
    // write its errno is put back, since fclose may have changed it.
    if (std::fclose(file) != 0 || !written) {
        if (!written) errno = writeError;
        return false;
    }
    return true;
}

}  // namespace tamrisk::devsim
