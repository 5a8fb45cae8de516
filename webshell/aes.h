// AES-128 block cipher (FIPS-197) with one-block and in-place ECB passes.
#pragma once

class AES {
public:
    explicit AES(unsigned char* key);
    virtual ~AES() = default;

    unsigned char* Cipher(unsigned char* block);
    unsigned char* InvCipher(unsigned char* block);
    // In-place ECB over `length` bytes. A length of 0 means the zero-terminated text at `data`
    // with its zero. Only whole blocks are processed: a length that is not a multiple of 16
    // changes nothing and returns null, so the pass never writes past the caller's buffer.
    void* Cipher(void* data, int length);
    void* InvCipher(void* data, int length);

private:
    void KeyExpansion(unsigned char* key);
    unsigned char FFmul(unsigned char a, unsigned char b);
    void SubBytes(unsigned char state[][4]);
    void ShiftRows(unsigned char state[][4]);
    void MixColumns(unsigned char state[][4]);
    void AddRoundKey(unsigned char state[][4], unsigned char k[][4]);
    void InvSubBytes(unsigned char state[][4]);
    void InvShiftRows(unsigned char state[][4]);
    void InvMixColumns(unsigned char state[][4]);

    unsigned char Sbox[256];
    unsigned char InvSbox[256];
    unsigned char w[11][4][4];
};
