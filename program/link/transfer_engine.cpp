#include "program/link/transfer_engine.h"

#include <vector>

namespace ktv {

void TransferEngine::tmrTransfer_Timer() {
    if (hooks_.StopTransferTimer) {
        hooks_.StopTransferTimer();
    }
    if (TransferState == kWritePackets) {
        WriteNextPacket();
    }
}

void TransferEngine::WriteNextPacket() {
    const int32_t length_of_data = CartridgeData != nullptr ? CartridgeData->DataLength() : 0;
    if (PacketOffset < length_of_data) {
        int16_t length = kPacketBytes;
        std::vector<uint8_t> packet;
        CartridgeData->GetPacket(packet, PacketOffset, length);
        if (length > 0) {
            const int32_t address = PacketOffset;
            link_.ProgramFlash(TransferFlashSectionNumber, address, length, packet);
            if (TransferState != kWritePackets || !link_.CardFileOpen()) {
                // The packet failed (the link has erased the partial file and
                // said so) or the write was cancelled meanwhile.
                if (TransferState == kWritePackets) {
                    TransferState = kTransferCancelled;
                }
                return;
            }
            if (PacketOffset > 0) {
                Progress(static_cast<float>(static_cast<double>(PacketOffset) / length_of_data * 100.0));
            }
            PacketOffset += length;
            Progress(static_cast<float>(static_cast<double>(PacketOffset) * 100.0 / length_of_data));
            return;
        }
    }
    link_.FlashProgramDone();
    // The finished file is no longer "being written": a later cancel must
    // leave it alone.
    TransferState = kTransferCancelled;
    Progress(100);
    if (hooks_.Beep) {
        hooks_.Beep();
    }
}

void TransferEngine::CancelTransfer() {
    if (TransferState == kWritePackets) {
        link_.AbandonCardFile();
    }
    TransferState = kTransferCancelled;
    if (hooks_.EnableButtons) {
        hooks_.EnableButtons();
    }
}

}  // namespace ktv
