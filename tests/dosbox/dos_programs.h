// Small DOS programs that the emulator tests put beside the installer,
// hand-assembled (org 100h, .COM files), and the batch lines that run it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/keys_com.h"

using Bytes = std::vector<uint8_t>;

// KEYS.COM: the keys that a run types into the installer.
using testkit::DosKey;
using testkit::keys_com;

// org 100h: the INT 23h and INT 24h vectors (offset, segment each) as
// eight bytes on standard output.
//   mov ax,3523h / int 21h / mov [buf],bx / mov [buf+2],es
//   mov ax,3524h / int 21h / mov [buf+4],bx / mov [buf+6],es
//   mov ah,40h / mov bx,1 / mov cx,8 / mov dx,buf / int 21h / mov ax,4C00h / int 21h
inline Bytes vectors_com() {
    Bytes code = {0xB8, 0x23, 0x35, 0xCD, 0x21, 0x89, 0x1E, 0x2C, 0x01, 0x8C, 0x06, 0x2E, 0x01, 0xB8, 0x24,
                  0x35, 0xCD, 0x21, 0x89, 0x1E, 0x30, 0x01, 0x8C, 0x06, 0x32, 0x01, 0xB4, 0x40, 0xBB, 0x01,
                  0x00, 0xB9, 0x08, 0x00, 0xBA, 0x2C, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    EXPECT_EQ(code.size(), 0x2Cu);
    code.resize(code.size() + 8, 0);
    return code;
}

// org 100h: the 4,000 bytes of the colour text screen on standard output.
//   push ds / mov ax,0B800h / mov ds,ax / mov ah,40h / mov bx,1 / mov cx,4000
//   xor dx,dx / int 21h / pop ds / mov ax,4C00h / int 21h
inline Bytes screen_com() {
    return {0x1E, 0xB8, 0x00, 0xB8, 0x8E, 0xD8, 0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9,
            0xA0, 0x0F, 0x31, 0xD2, 0xCD, 0x21, 0x1F, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
}

// org 100h: 40 x 25 colour text, as MODE CO40 leaves it, with the cursor
// at column 12, row 20, where KEYS.COM puts it.
//   mov ax,0001h / int 10h / mov ah,2 / mov bh,0 / mov dx,130Bh / int 10h / ret
inline Bytes mode40_com() {
    return {0xB8, 0x01, 0x00, 0xCD, 0x10, 0xB4, 0x02, 0xB7, 0x00, 0xBA, 0x0B, 0x13, 0xCD, 0x10, 0xC3};
}

// org 100h: the video mode and the columns (INT 10h AH=0Fh: AL, AH) as two
// bytes on standard output.
//   mov ah,0Fh / int 10h / mov [buf],ax
//   mov ah,40h / mov bx,1 / mov cx,2 / mov dx,buf / int 21h / mov ax,4C00h / int 21h
inline Bytes video_mode_com() {
    Bytes code = {0xB4, 0x0F, 0xCD, 0x10, 0xA3, 0x19, 0x01, 0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9,
                  0x02, 0x00, 0xBA, 0x19, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    EXPECT_EQ(code.size(), 0x19u);
    code.resize(code.size() + 2, 0);
    return code;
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
