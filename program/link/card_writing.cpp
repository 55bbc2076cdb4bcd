#include "program/link/card_writing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "control/automation/method_template.h"
#include "control/runtime/messaging/kernel_result.h"
#include "program/data/dates.h"
#include "program/data/file_access.h"
#include "program/link/connection.h"
#include "program/link/host_bracket.h"

namespace ktv {

void StringNCopy(void* destination, const void* source, size_t count) {
    if (count > 0) {
        std::memcpy(destination, source, count);
    }
}

bool FlashDataObject::LoadData(const std::string& FileName) {
    data_length_ = 0;
    data_.clear();
    // The file the name leads to, read without waiting: a pipe or a device is
    // refused. The packet addresses are Longs: a larger file cannot be sent.
    std::string bytes;
    EntryKind kind = EntryKind::Missing;
    if (!ReadUserFile(FileName, INT32_MAX, bytes, kind) || bytes.empty()) {
        return false;
    }
    data_.assign(bytes.begin(), bytes.end());
    data_length_ = static_cast<int32_t>(data_.size());
    return true;
}

void FlashDataObject::GetPacket(std::vector<uint8_t>& Packet, int32_t Address, int16_t& Length) const {
    if (Address < 0 || Address >= data_length_ || Length <= 0) {
        Length = 0;
        return;
    }
    if (int64_t{Address} + Length > data_length_) {
        Length = static_cast<int16_t>(data_length_ - Address);
    }
    Packet.assign(static_cast<size_t>(Length), 0);
    StringNCopy(Packet.data(), data_.data() + Address, static_cast<size_t>(Length));
}

std::string CardFileName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

// The characters of the card's short names besides letters and digits (the
// card checks names with the same set).
constexpr const char* kCardNameSymbols = "_^$~!#%&-{}@'`";

bool ShortNameChar(unsigned char c) {
    return (c < 0x80 && std::isalnum(c) != 0) || (c != 0 && std::strchr(kCardNameSymbols, c) != nullptr);
}

// Why the card refused a name and its short form: the first character its
// names cannot hold, when there is one.
std::string IllegalNameMessage(const std::string& name, const std::string& short_name) {
    std::string text = "Illegal filename.\r\n";
    const auto bad = std::find_if(name.begin(), name.end(), [](char ch) {
        return ch != ' ' && ch != '.' && !ShortNameChar(static_cast<unsigned char>(ch));
    });
    if (bad != name.end()) {
        text += "The card's file names cannot hold the character \"" + std::string(1, *bad) + "\" of \"" + name + "\"";
        return short_name.empty() ? text + "."
                                  : text + ", and the card does not take its short form \"" + short_name + "\" either.";
    }
    if (short_name.empty()) {
        return text + "The card does not take \"" + name + "\".";
    }
    return text + "The card takes neither \"" + name + "\" nor its short form \"" + short_name + "\".";
}

// The characters of a short-name part: upper case, blanks and dots dropped,
// others a short name cannot hold as "_"; whether anything was changed.
std::string ShortPart(const std::string& text, bool& changed) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '.') {
            changed = true;
        } else if (ShortNameChar(c)) {
            const char upper = static_cast<char>(std::toupper(c));
            changed = changed || upper != ch;
            out += upper;
        } else {
            changed = true;
            out += '_';
        }
    }
    return out;
}

}  // namespace

std::string ShortFileName(const std::string& path, uint32_t number) {
    const std::string name = CardFileName(path);
    const size_t dot = name.find_last_of('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    bool changed = false;
    std::string base = ShortPart(has_ext ? name.substr(0, dot) : name, changed);
    std::string ext = has_ext ? ShortPart(name.substr(dot + 1), changed) : std::string{};
    if (base.empty()) {
        return {};
    }
    const bool fits = base.size() <= 8 && ext.size() <= 3;
    if (fits && !changed) {
        return ext.empty() ? base : base + "." + ext;
    }
    // Upper case alone does not make an alias.
    if (fits && name.find(' ') == std::string::npos &&
        std::count(name.begin(), name.end(), '.') <= 1 &&
        std::all_of(name.begin(), name.end(), [](char c) {
            return c == '.' || ShortNameChar(static_cast<unsigned char>(c));
        })) {
        return ext.empty() ? base : base + "." + ext;
    }
    const std::string tail = "~" + std::to_string(number);
    if (number == 0 || tail.size() > 7) {
        return {};
    }
    base = base.substr(0, 8 - tail.size()) + tail;
    ext = ext.substr(0, 3);
    return ext.empty() ? base : base + "." + ext;
}

std::string OpenForWriteCause(int32_t result, const std::string& card_name) {
    std::string cause;
    switch (result) {
        case 3:
            cause = "The card could not create the file \"" + card_name +
                    "\": a folder of that name, or a fault in the card's file system, is in the way";
            break;
        case qp::kResultTimedOut:
            cause = "The card's file manager did not answer in time";
            break;
        case qp::kResultHostLost:
        case qp::kResultHostNotReachable:
            cause = "The unit that holds the card is no longer linked";
            break;
        case qp::kResultNoSuchMailbox:
            cause = "The card's file manager is not running";
            break;
        case qp::kResultMailboxFull:
            cause = "The card's file manager is still busy with earlier requests";
            break;
        case qp::kResultShuttingDown:
            cause = "The control is shutting down";
            break;
        default:
            cause = result >= qp::kTrapStatusBase ? "The control failed while opening the file"
                                                  : "The card's file manager refused it";
            break;
    }
    return cause + " (code " + std::to_string(result) + ").";
}

std::string OpenForWriteMessage(int32_t result, const std::string& card_name) {
    switch (result) {
        case 0:
        case 5:
            return {};
        case 1:
            return "There is insufficient space for the file on the selected card.\r\n"
                   "Delete a file and try again, or select a different MMC card.";
        case 2:
            return "The selected MMC card already has the maximum number of allowed files.\r\n"
                   "Delete a file and try again, or select a different MMC card.";
        case 9:
            return "The card's folder has no room for another file.\r\n"
                   "Delete a file on the MMC card and try again, or select a different MMC card.";
        case 4:
            return "Invalid device selected.";
        case 6:
            return "Too many files open.";
        case 7:
            return "Writing to this card is not allowed.";
        case 8:
            // The name comes with the build: a map saved under another name
            // since keeps it until it is built again.
            return "A file by this name already exists on the MMC card.\r\nThe map's file, \"" + card_name +
                   "\", was named after the map when the map was built.\r\n"
                   "Rename your map and build it again, or erase the file on the MMC card first.";
        default:
            return "Unable to start transfering the file.\r\n" + OpenForWriteCause(result, card_name);
    }
}

// ---- Connection's card writing.

namespace {

platform::Date NowDate() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return platform::DateFromParts({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec});
}

}  // namespace

int32_t JulianNow(LinkControl& control) {
    try {
        return DateToJulian(control, NowDate());
    } catch (...) {
        return 0;
    }
}

bool Connection::StartFlashProgramming(const std::string& FileName, int16_t DeviceNumber, int32_t FileSize,
                                       int16_t Host) {
    const int16_t host = Host < 0 ? RemoteHostHandle : Host;
    std::string path = FileName;
    bool retried = false;
    // The "~n" of the short alias offered: a card that holds the first
    // already is offered the next, as its file system numbers aliases.
    uint32_t alias = 1;
    const int32_t julian = JulianNow(control_);
    for (;;) {
        const std::string name = CardFileName(path);
        int32_t handle = 0;
        int32_t result = 0;
        {
            UnitHost unit(control_, host, LocalHostHandle);
            result = unit.Selected() ? control_.FLOpenFileForWrite(DeviceNumber, FileSize, name, julian, 0,
                                                                   kMapLibraryFileType, &handle)
                                     : qp::kResultHostLost;
        }
        if (result == 0) {
            FileHandle = handle;
            card_file_host_ = host;
            card_file_name_ = name;
            card_file_open_ = true;
            events_.ProgrammingStarted();
            return true;
        }
        if (result == 5) {
            const std::string short_name = retried ? std::string{} : ShortFileName(path);
            if (short_name.empty() || short_name == name) {
                const std::string original = CardFileName(FileName);
                view_.MessageBox(IllegalNameMessage(original, original == name ? std::string{} : name), 0, "");
                return false;
            }
            retried = true;
            path = short_name;
            continue;
        }
        if (result == 8 && retried) {
            // The map sent before under this alias is a clash, as its own
            // name taken as it stands would be: sending the same map again
            // asks the same question whichever name the card gave it. Another
            // map that shortens alike is another map, whatever its size.
            if (SameCardFile(host, DeviceNumber, name, FileName, FileSize)) {
                view_.MessageBox("A file by this name already exists on the MMC card.\r\nThe map's file, \"" +
                                     CardFileName(FileName) + "\", is on the card under its short name \"" + name +
                                     "\", as the card takes no name like it.\r\n"
                                     "Rename your map and build it again, or erase the file on the MMC card first.",
                                 0, "");
                return false;
            }
            // Only an alias has a next one; a name the card took as it stands
            // is a real clash.
            const std::string next = ShortFileName(FileName, alias + 1);
            if (!next.empty() && next != name) {
                ++alias;
                path = next;
                continue;
            }
        }
        std::string message = OpenForWriteMessage(result, name);
        if (const size_t held = result == 2 ? CardFiles(host, DeviceNumber).size() : 0; held > 0) {
            // The most a card takes depends on its format: what it holds now
            // is that number.
            message.insert(message.find(".\r\n"), ": it holds " + std::to_string(held) + " files");
        }
        view_.MessageBox(message, 0, "");
        return false;
    }
}

std::vector<LinkControl::FileStatus> Connection::CardFiles(int16_t host, int16_t device) {
    UnitHost unit(control_, host, LocalHostHandle);
    int16_t count = 0;
    std::vector<LinkControl::FileStatus> files;
    if (!unit.Selected() || control_.FLGetNumFiles(&count) != 0) {
        return files;
    }
    for (int16_t i = 0; i < count; ++i) {
        LinkControl::FileStatus status;
        if (control_.FLGetFileStatus(i, &status) == 0 && status.DeviceID == device) {
            files.push_back(std::move(status));
        }
    }
    return files;
}

bool Connection::SameCardFile(int16_t host, int16_t device, const std::string& name, const std::string& path,
                              int32_t size) {
    const auto upper = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    };
    const std::vector<LinkControl::FileStatus> files = CardFiles(host, device);
    const auto found = std::find_if(files.begin(), files.end(), [&](const LinkControl::FileStatus& status) {
        return upper(status.FileName) == upper(name);
    });
    FlashDataObject map;
    if (found == files.end() || found->FileSize != size || !map.LoadData(path) || map.DataLength() != size) {
        return false;
    }
    // The card's file is read in the pieces the control reads, and the first
    // that differs ends the comparison.
    constexpr int32_t kPiece = 32767;
    std::vector<uint8_t> card;
    std::vector<uint8_t> mine;
    UnitHost unit(control_, host, LocalHostHandle);
    if (!unit.Selected()) {
        return false;
    }
    for (int32_t at = 0; at < size; at += static_cast<int32_t>(card.size())) {
        int16_t wanted = static_cast<int16_t>(std::min(kPiece, size - at));
        map.GetPacket(mine, at, wanted);
        if (control_.FLReadFile(found->FileHandle, at, wanted, &card) != 0 || card.empty() ||
            card.size() > mine.size() || !std::equal(card.begin(), card.end(), mine.begin())) {
            return false;
        }
    }
    return true;
}

void Connection::CardWriteFailed(int32_t FlashAddress) {
    view_.MessageBox("Error writing file at address " + std::to_string(FlashAddress) + ".", 16, "Write Error");
    events_.ProgramFlashMemorySent(false);
}

bool Connection::CardHostLost(int32_t status) {
    // The card reader on the parallel port is this host's own: only a unit
    // can be lost.
    if (card_file_host_ == LocalHostHandle || !UnitUnreachable(status)) {
        return false;
    }
    // The unit erases the file of a writer that went; nothing more is sent
    // to it.
    card_file_open_ = false;
    unit_unreachable_ = true;
    (void)LostHostAnswered(card_file_host_);
    return true;
}

void Connection::ProgramFlash(int16_t /*SectionNumber*/, int32_t FlashAddress, int16_t Length,
                              const std::vector<uint8_t>& Packet) {
    int32_t result = -1;
    if (card_file_open_ && Length > 0 && static_cast<size_t>(Length) <= Packet.size()) {
        UnitHost unit(control_, card_file_host_, LocalHostHandle);
        result = unit.Selected() ? control_.FLWriteFileData(FileHandle, Length, Packet.data()) : qp::kResultHostLost;
    }
    if (result == 0) {
        events_.ProgramFlashMemorySent(true);
        return;
    }
    if (card_file_open_ && CardHostLost(result)) {
        return;
    }
    // A card file with a hole is no map: the write stops and the partial
    // file goes.
    AbandonCardFile();
    CardWriteFailed(FlashAddress);
}

bool Connection::FlashProgramDone(int32_t EndAddress) {
    if (!card_file_open_) {
        return false;
    }
    int32_t result = 0;
    {
        UnitHost unit(control_, card_file_host_, LocalHostHandle);
        result = unit.Selected() ? control_.FLCloseFile(FileHandle) : qp::kResultHostLost;
    }
    if (result == 0) {
        card_file_open_ = false;
        return true;
    }
    if (CardHostLost(result)) {
        return false;
    }
    // What the close still had to write did not reach the card: the file is
    // no map, and goes as a file with a hole does.
    EraseCardFile();
    CardWriteFailed(EndAddress);
    return false;
}

void Connection::AbandonCardFile() {
    if (!card_file_open_) {
        return;
    }
    int32_t closed = 0;
    {
        UnitHost unit(control_, card_file_host_, LocalHostHandle);
        closed = unit.Selected() ? control_.FLCloseFile(FileHandle) : qp::kResultHostLost;
    }
    // What the close could not write cannot matter: the file goes. A unit
    // that went erases it itself.
    if (!CardHostLost(closed)) {
        EraseCardFile();
    }
}

void Connection::EraseCardFile() {
    card_file_open_ = false;
    int32_t erased = 0;
    {
        UnitHost unit(control_, card_file_host_, LocalHostHandle);
        erased = unit.Selected() ? control_.FLEraseFile(FileHandle) : qp::kResultHostLost;
    }
    if (erased == 0 || CardHostLost(erased)) {
        return;
    }
    // Left on the card, the partial file would pass for a map.
    view_.MessageBox("The part of \"" + card_file_name_ + "\" written so far could not be erased from the card (code " +
                         std::to_string(erased) + ").\r\nIt is no whole map: erase it from the card's files.",
                     16, "Write Error");
}

}  // namespace ktv
