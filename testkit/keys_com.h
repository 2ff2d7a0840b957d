// KEYS.COM, a resident DOS program that types keys into another program's
// key reads, for runs in an emulator: the DOSBox tests and the DOSBox
// decoding benchmark write it beside the installer and run it first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

// A key as INT 16h AH=05h takes it and AH=00h gives it back.
struct DosKey {
    uint8_t character;
    uint8_t scan_code;
};

// KEYS.COM, org 100h: puts the cursor at column 12, row 20, and stays
// resident with a handler of INT 16h that plays the keys to the installer
// as if each were typed just when it is read: AH=00h takes the next key of
// the list, and AH=01h finds none waiting while the list lasts, so that
// dropping the keys typed ahead drops none of them.  Once the list is
// spent, and for every other function, the BIOS's own handler answers.
//
//        mov ah,2 / mov bh,0 / mov dx,130Bh / int 10h
//        mov ax,3516h / int 21h / mov [old],bx / mov [old+2],es
//        mov ax,2516h / mov dx,handler / int 21h
//        mov dx,PARAGRAPHS / mov ax,3100h / int 21h          stay resident
// handler:
//        cmp ah,1 / je peek / or ah,ah / jne chain
//        push si / mov si,[cs:next] / mov ax,[cs:si] / inc ax / jz empty / dec ax
//        add word [cs:next],2 / pop si / iret
// empty: pop si
// chain: jmp far [cs:old]
// peek:  push si / mov si,[cs:next] / cmp word [cs:si],-1 / pop si / je chain
//        cmp ah,ah / sti / retf 2                              ZF set: none waiting
// old:   dw 0,0
// next:  dw keys
// keys:  the BIOS key words (scan code high, character low), then FFFFh
//        (0000h is Ctrl-Break's word)
inline std::vector<uint8_t> keys_com(const std::vector<DosKey>& keys) {
    static constexpr std::array<uint8_t, 0x63> program = {
        0xb4, 0x02, 0xb7, 0x00, 0xba, 0x0b, 0x13, 0xcd, 0x10, 0xb8, 0x16, 0x35, 0xcd, 0x21, 0x89, 0x1e, 0x5d,
        0x01, 0x8c, 0x06, 0x5f, 0x01, 0xb8, 0x16, 0x25, 0xba, 0x26, 0x01, 0xcd, 0x21, 0xba, 0xff, 0xff, 0xb8,
        0x00, 0x31, 0xcd, 0x21, 0x80, 0xfc, 0x01, 0x74, 0x1f, 0x08, 0xe4, 0x75, 0x16, 0x56, 0x2e, 0x8b, 0x36,
        0x61, 0x01, 0x2e, 0x8b, 0x04, 0x40, 0x74, 0x09, 0x48, 0x2e, 0x83, 0x06, 0x61, 0x01, 0x02, 0x5e, 0xcf,
        0x5e, 0x2e, 0xff, 0x2e, 0x5d, 0x01, 0x56, 0x2e, 0x8b, 0x36, 0x61, 0x01, 0x2e, 0x83, 0x3c, 0xff, 0x5e,
        0x74, 0xee, 0x38, 0xe4, 0xfb, 0xca, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63, 0x01};  // the keys follow at
                                                                                              // 163h, where next points
    std::vector<uint8_t> code(program.begin(), program.end());
    for (const DosKey& k : keys) {
        code.push_back(k.character);
        code.push_back(k.scan_code);
    }
    code.push_back(0xFF);
    code.push_back(0xFF);
    // The program segment prefix and all of the above stay resident.
    const std::size_t paragraphs = (0x100 + code.size() + 15) / 16;
    code[0x1F] = static_cast<uint8_t>(paragraphs);
    code[0x20] = static_cast<uint8_t>(paragraphs >> 8);
    return code;
}

}  // namespace testkit
