/*
 * Builds the texts about services, ports and a firmware file as whole strings and prints nothing
 * itself. The port list runs one helper twice, for inputs and then outputs. The file's text finds
 * its kind by comparing the first 24 bytes with a table of identities, and takes the numbers from
 * the image.
 */
#include "tools/flash_cli/port_listing.h"

#include <cstdio>
#include <cstring>

#include "engine/sysex_frame.h"

namespace tamrisk::cli {
namespace {

// defaultPosition is an index into the lists, not a device number; a value outside them, such as
// -1, marks no port.
void AddPorts(std::string& text, const char* title, const std::vector<std::string>& names,
              const std::vector<std::int32_t>& devices, std::int32_t defaultPosition) {
    text += title;
    text += '\n';
    if (names.empty()) text += "  (none)\n";
    for (std::size_t i = 0; i < names.size() && i < devices.size(); ++i) {
        char number[16];
        // The longest 32-bit number takes 11 characters, which with two spaces and the terminator
        // still fits the 16 bytes.
        std::snprintf(number, sizeof number, "%4d  ", devices[i]);
        text += number + names[i];
        if (static_cast<std::int32_t>(i) == defaultPosition) text += "  (default)";
        text += '\n';
    }
}

// Each identity is padded with spaces to exactly the 24 bytes FormatImageInfo compares; a shorter
// one in a new entry would let memcmp read past the literal's end.
struct Kind {
    const char* identity;
    const char* description;
};
// The identity strings a file may begin with, and what each names.
const Kind kKinds[] = {
    {"Vantor 4x2 FPGA EEPROM  ", "video firmware (FPGA EEPROM)"},
    {"Vantor 4x2 MAIN CPU     ", "processor firmware (MAIN CPU)"},
    {"Vantor 4x2 DATA EEPROM  ", "user firmware (DATA EEPROM)"},
};

}  // namespace

std::string FormatServices(const std::vector<ServiceLine>& services) {
    std::string text = "MIDI services:\n";
    if (services.empty()) text += "  (none in this build)\n";
    for (const ServiceLine& s : services) text += "  " + s.service + ": " + s.state + "\n";
    return text;
}

std::string FormatPortList(const MidiPortList& list) {
    std::string text;
    AddPorts(text, "MIDI inputs (device to computer):", list.inputNames, list.inputDevices,
             list.defaultInput);
    AddPorts(text, "MIDI outputs (computer to device):", list.outputNames, list.outputDevices,
             list.defaultOutput);
    return text;
}

std::string FormatImageInfo(const std::string& fileName, const FirmwareImage& image) {
    // Stays "?" when the file is too short or begins with none of the known identities.
    std::string kind = "?";
    for (const Kind& k : kKinds) {
        // The size is tested first, so memcmp never reads beyond a file of fewer than 24 bytes.
        if (image.FileSize() >= 24 && std::memcmp(image.FileData(), k.identity, 24) == 0) {
            kind = std::string("\"") + k.identity + "\", " + k.description;
        }
    }
    const int position = CircuitTypePosition(image.InitCommand());
    // The name and the identity go in whole, however long; only the
    // numbers go through a fixed buffer.
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  "InitCommand:  0x%02X (the device's circuit type is read at position %d)\n"
                  "CircuitType:  0x%02X\n"
                  "Size:         %d bytes\n"
                  "Blocks:       %d of 64 bytes\n",
                  image.InitCommand(), position, image.CircuitType(), image.FileSize(),
                  image.BlockCount());
    std::string text = "File:         " + fileName + "\n";
    text += "Identity:     " + kind + "\n";
    text += numbers;
    return text;
}

}  // namespace tamrisk::cli
