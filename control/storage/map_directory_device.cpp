// The Map directory device over a host folder.
#include "control/storage/map_directory_device.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/storage/file_types.h"
#include "control/storage/host_file.h"
#include "control/storage/host_path.h"

namespace qp {
namespace {

// The first kMapDirectoryEntries file names of a folder in name order, so that
// a scan shows the same files in the same order whatever the folder's own.
std::vector<std::string> FirstFileNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list, so Mount still ends with a ready device
    // that has no files.
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        struct stat info;
        // With flags of 0, fstatat follows symbolic links, so a link to a folder is skipped like
        // the folder itself, as are "." and "..". An entry whose target is gone fails the call and
        // is skipped too.
        if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || S_ISDIR(info.st_mode)) {
            continue;
        }
        const std::string name = entry->d_name;
        // The list stays sorted, so back() is the greatest name kept. Once 64 names are held, a
        // name that is not below it cannot be among the first 64.
        if (names.size() == kMapDirectoryEntries && !(name < names.back())) {
            continue;
        }
        names.insert(std::upper_bound(names.begin(), names.end(), name), name);
        // A smaller name makes the list 65 long for a moment; the last in order then drops out.
        if (names.size() > kMapDirectoryEntries) {
            names.pop_back();
        }
    }
    closedir(dir);
    return names;
}

}  // namespace

MapDirectoryDevice::MapDirectoryDevice(uint16_t instance, uint16_t slot) : HostFileDevice(instance, slot) {
    device_type = kFlashDeviceMapDirectory;
    formatted = 1;
    block_size = kImageDeviceBlockSize;
    AllocateBlockBuffer(kImageDeviceBlockSize);
}

std::string MapDirectoryDevice::Directory() const {
    const std::string image = FlashImageFileName();
    const size_t separator = image.find_last_of("\\/");
    // The separator stays in the folder: for instance 0, an image "/a/b.bin" gives "/a/Maps0". An
    // image name without a separator gives the relative path "Maps0".
    std::string folder = separator == std::string::npos ? std::string() : image.substr(0, separator + 1);
    folder += "Maps";
    folder += static_cast<char>('0' + instance_number);
    return folder;
}

void MapDirectoryDevice::Mount() {
    KernelLockGuard guard;
    const std::string folder = Directory();
    file_slot_count = 0;
    // An empty table, because these paths are built from the image's folder and not from
    // configured drives. ReadBlock opens them with an empty table as well.
    const platform::DriveTable no_drives;
    for (const std::string& name : FirstFileNames(folder)) {
        // The list holds at most 64 names, the size of entries, so the count can serve as the next
        // index.
        MapDirectoryEntry& entry = entries[file_slot_count++];
        entry.file_type = FileTypeFromName(name, FileTypeExtensions::HostFile);
        entry.path = HostPathToCells(folder + "/" + name);
        // The size is taken once here; GetFileSize answers this stored value until the next mount.
        entry.file_size = HostPathFileSize(entry.path, no_drives);
        entry.file_id = kNoFileId;
    }
    free_bytes = 0;
    formatted = 1;
    block_size = kImageDeviceBlockSize;
    ready = 1;
}

uint32_t MapDirectoryDevice::GetFileSize(int16_t index) {
    return Valid(index) ? entries[index].file_size : 0;
}

uint16_t MapDirectoryDevice::GetFileType(int16_t index) {
    return Valid(index) ? static_cast<uint16_t>(entries[index].file_type) : 0;
}

CellString MapDirectoryDevice::GetFileName(int16_t index) {
    return Valid(index) ? entries[index].path : CellString();
}

CellString MapDirectoryDevice::GetDeviceName() {
    return CellStringFromText("Map directory", -1);
}

bool MapDirectoryDevice::IsFileId(int16_t index, uint32_t id) {
    return Valid(index) && entries[index].file_id == id;
}

void MapDirectoryDevice::SetFileId(int16_t index, uint32_t id) {
    if (Valid(index)) {
        entries[index].file_id = id;
    }
}

uint32_t MapDirectoryDevice::GetFileId(int16_t index) {
    return Valid(index) ? entries[index].file_id : kNoFileId;
}

// The file is opened and closed again for each block, so no handle is kept between calls. The
// answer points into the device's one block buffer, which the next read overwrites.
uint8_t* MapDirectoryDevice::ReadBlock(int16_t index, uint32_t offset) {
    if (Valid(index)) {
        FILE* file = HostFileOpen(entries[index].path, platform::DriveTable(), "rb");
        const bool read = file != nullptr && HostFileReadAt(file, offset, block_buffer.data.Get(), block_size);
        HostFileClose(file);
        if (read) {
            return block_buffer.data.Get();
        }
    }
    // An index out of range, a failed open and a failed read all end here. GetSerialNumber answers
    // this counter, so each of them changes the serial number.
    KernelLockGuard guard;
    ++read_failures;
    return nullptr;
}

}  // namespace qp
