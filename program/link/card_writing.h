// A file written onto a memory card in packets: the file's image in memory,
// the byte copy that hands its packets out, and the short (8.3) name a card
// that refuses a long name is offered instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ktv {

// Copies exactly `count` bytes, zero bytes included, and writes nothing else.
void StringNCopy(void* destination, const void* source, size_t count);

// One file read whole into memory.
class FlashDataObject {
public:
    // True when the whole file was read; otherwise DataLength stays 0 (also
    // for an empty file).
    [[nodiscard]] bool LoadData(const std::string& FileName);
    [[nodiscard]] int32_t DataLength() const { return data_length_; }
    // Up to `Length` bytes at `Address` into `Packet`; `Length` is lowered at
    // the end of the data and is 0 (the packet left alone) past it.
    void GetPacket(std::vector<uint8_t>& Packet, int32_t Address, int16_t& Length) const;

private:
    std::vector<uint8_t> data_;
    int32_t data_length_ = 0;
};

// The file part of a path: the text after its last "\" (or "/"), or the whole.
[[nodiscard]] std::string CardFileName(const std::string& path);

// The short 8.3 alias of a path's file part, as a FAT volume makes it for a
// long name: upper case, blanks and dots of the base dropped, characters a short
// name cannot hold as "_", as much of the base as leaves room for "~number"
// (the first six with "~1" to "~9", five with "~10" and on), and the first
// three of the last extension. A name that already is a valid 8.3 name comes
// back upper-cased, whatever the number. Empty when the file part gives no base
// at all, or the number is 0 or too long for the alias.
[[nodiscard]] std::string ShortFileName(const std::string& path, uint32_t number = 1);

class LinkControl;
// The present date and time as the control's Julian time; 0 when the control
// cannot convert it.
[[nodiscard]] int32_t JulianNow(LinkControl& control);

// Why a card file could not be opened, for the results that have no message of
// their own (3, the control's kernel results and failures): one line that ends
// with the result's code.
[[nodiscard]] std::string OpenForWriteCause(int32_t result, const std::string& card_name);

// The messages of a card file that could not be opened, by the control's
// result; empty for 0 (opened) and for 5 (the name, retried first).
// `card_name` is the name that the card was offered.
[[nodiscard]] std::string OpenForWriteMessage(int32_t result, const std::string& card_name);

}  // namespace ktv
