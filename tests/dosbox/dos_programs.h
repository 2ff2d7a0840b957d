// Small DOS programs that the emulator tests put beside the installer,
// hand-assembled (org 100h, .COM files), and the batch lines that run it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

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
inline Bytes keys_com(const std::vector<DosKey>& keys) {
    Bytes code = {0xb4, 0x02, 0xb7, 0x00, 0xba, 0x0b, 0x13, 0xcd, 0x10, 0xb8, 0x16, 0x35, 0xcd, 0x21, 0x89,
                  0x1e, 0x5d, 0x01, 0x8c, 0x06, 0x5f, 0x01, 0xb8, 0x16, 0x25, 0xba, 0x26, 0x01, 0xcd, 0x21,
                  0xba, 0xff, 0xff, 0xb8, 0x00, 0x31, 0xcd, 0x21, 0x80, 0xfc, 0x01, 0x74, 0x1f, 0x08, 0xe4,
                  0x75, 0x16, 0x56, 0x2e, 0x8b, 0x36, 0x61, 0x01, 0x2e, 0x8b, 0x04, 0x40, 0x74, 0x09, 0x48,
                  0x2e, 0x83, 0x06, 0x61, 0x01, 0x02, 0x5e, 0xcf, 0x5e, 0x2e, 0xff, 0x2e, 0x5d, 0x01, 0x56,
                  0x2e, 0x8b, 0x36, 0x61, 0x01, 0x2e, 0x83, 0x3c, 0xff, 0x5e, 0x74, 0xee, 0x38, 0xe4, 0xfb,
                  0xca, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63, 0x01};
    EXPECT_EQ(code.size(), 0x63u);  // the keys follow at 163h, where next points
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

// org 100h: the INT 23h and INT 24h vectors (offset, segment each) as
// eight bytes on standard output.
//   mov ax,3523h / int 21h / mov [buf],bx / mov [buf+2],es
//   mov ax,3524h / int 21h / mov [buf+4],bx / mov [buf+6],es
//   mov ah,40h / mov bx,1 / mov cx,8 / mov dx,buf / int 21h / mov ax,4C00h / int 21h
inline Bytes vectors_com() {
    Bytes code = {0xB8, 0x23, 0x35, 0xCD, 0x21, 0x89, 0x1E, 0x2C, 0x01, 0x8C, 0x06, 0x2E, 0x01,
                  0xB8, 0x24, 0x35, 0xCD, 0x21, 0x89, 0x1E, 0x30, 0x01, 0x8C, 0x06, 0x32, 0x01,
                  0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9, 0x08, 0x00, 0xBA, 0x2C, 0x01, 0xCD, 0x21,
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};
    EXPECT_EQ(code.size(), 0x2Cu);
    code.resize(code.size() + 8, 0);
    return code;
}

// org 100h: the 4,000 bytes of the colour text screen on standard output.
//   push ds / mov ax,0B800h / mov ds,ax / mov ah,40h / mov bx,1 / mov cx,4000
//   xor dx,dx / int 21h / pop ds / mov ax,4C00h / int 21h
inline Bytes screen_com() {
    return {0x1E, 0xB8, 0x00, 0xB8, 0x8E, 0xD8, 0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9, 0xA0, 0x0F,
            0x31, 0xD2, 0xCD, 0x21, 0x1F, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
}

// Batch lines that run INSTALL with its console in OUT.TXT and write its
// ERRORLEVEL (IF ERRORLEVEL n holds for n and above) into C:\RC.TXT, in
// the root, as the installer leaves the current directory at the
// destination.
inline std::string install_lines() {
    std::string bat = "INSTALL > OUT.TXT\r\n";
    for (int n = 9; n >= 1; --n) bat += "IF ERRORLEVEL " + std::to_string(n) + " GOTO R" + std::to_string(n) + "\r\n";
    bat += "ECHO 0 >C:\\RC.TXT\r\nGOTO END\r\n";
    for (int n = 9; n >= 1; --n)
        bat += ":R" + std::to_string(n) + "\r\nECHO " + std::to_string(n) + " >C:\\RC.TXT\r\nGOTO END\r\n";
    return bat + ":END\r\n";
}
