// Small DOS programs that the emulator tests put beside the installer,
// hand-assembled (org 100h, .COM files).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A key as INT 16h AH=05h takes it and AH=00h gives it back.
struct DosKey {
    uint8_t character;
    uint8_t scan_code;
};

// KEYS.COM: puts the cursor at (12, 20), where the simulated runs start
// it, and pushes its keys into the BIOS keyboard buffer (at most 15).
// org 100h:
//   mov ah,2 / mov bh,0 / mov dx,130Bh / int 10h    cursor to column 12, row 20
//   mov si,keys
//   next: lodsw / inc ax / jz done / dec ax / mov cx,ax / mov ah,5 / int 16h / jmp next
//   done: mov ax,4C00h / int 21h
//   keys: character, scan code pairs, then FFh, FFh (0000h is Ctrl-Break's word)
inline Bytes keys_com(const std::vector<DosKey>& keys) {
    Bytes code = {0xB4, 0x02, 0xB7, 0x00, 0xBA, 0x0B, 0x13, 0xCD, 0x10,  //
                  0xBE, 0x1E, 0x01,                                      //
                  0xAD, 0x40, 0x74, 0x09, 0x48, 0x89, 0xC1, 0xB4, 0x05, 0xCD, 0x16, 0xEB, 0xF3,
                  0xB8, 0x00, 0x4C, 0xCD, 0x21};
    EXPECT_EQ(code.size(), 0x1Eu);
    EXPECT_LE(keys.size(), 15u) << "the BIOS keyboard buffer holds 15 keys";
    for (const DosKey& k : keys) {
        code.push_back(k.character);
        code.push_back(k.scan_code);
    }
    code.push_back(0xFF);
    code.push_back(0xFF);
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
