/*
 * Checks the AES class in three ways: against published vectors, against OpenSSL on random blocks,
 * and for how it treats buffers, namely which lengths it accepts, what it returns, and that a
 * refused buffer stays unchanged. Encryption and decryption work in place, so the tests keep a
 * copy or compute the expected value before calling them.
 */
#include <QRandomGenerator>
#include <QTest>

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "aes.h"
#include "isolation.h"

namespace {

QByteArray Hex(const unsigned char* bytes, int n) {
    return QByteArray(reinterpret_cast<const char*>(bytes), n).toHex();
}

// In ECB mode a block's result depends on nothing but the key and that block, so it can be
// compared directly with the bare cipher.
QByteArray OpenSslEcb(const unsigned char* key, const unsigned char* block) {
    unsigned char out[32];
    int written = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    // Without padding, 16 bytes in give 16 bytes out and no last block is left over, so no final
    // call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out, &written, block, 16);
    EVP_CIPHER_CTX_free(ctx);
    return Hex(out, 16);
}

}  // namespace

class TestAes : public QObject {
    Q_OBJECT

private slots:
    void fipsVectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("appendix B") << QByteArray("2b7e151628aed2a6abf7158809cf4f3c")
                                    << QByteArray("3243f6a8885a308d313198a2e0370734")
                                    << QByteArray("3925841d02dc09fbdc118597196a0b32");
        QTest::newRow("appendix C.1") << QByteArray("000102030405060708090a0b0c0d0e0f")
                                      << QByteArray("00112233445566778899aabbccddeeff")
                                      << QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a");
    }
    void fipsVectors() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        QByteArray k = QByteArray::fromHex(key);
        QByteArray block = QByteArray::fromHex(plain);
        AES aes(reinterpret_cast<unsigned char*>(k.data()));
        aes.Cipher(reinterpret_cast<unsigned char*>(block.data()));
        QCOMPARE(block.toHex(), cipher);
        // `block` now holds the ciphertext just checked, so this decrypts the published value and
        // must lead back to the plain text.
        aes.InvCipher(reinterpret_cast<unsigned char*>(block.data()));
        QCOMPARE(block.toHex(), plain);
    }

    void matchesOpenSsl() {
        // A fixed seed gives the same 500 pairs on each run, so a failure can be repeated.
        QRandomGenerator random(20261213);
        for (int n = 0; n < 500; ++n) {
            unsigned char key[16];
            unsigned char block[16];
            // fillRange counts 32-bit numbers: 4 of them fill the 16 bytes.
            random.fillRange(reinterpret_cast<quint32*>(key), 4);
            random.fillRange(reinterpret_cast<quint32*>(block), 4);
            // Has to come before Cipher, which overwrites `block`.
            const QByteArray expected = OpenSslEcb(key, block);
            AES aes(key);
            aes.Cipher(block);
            QCOMPARE(Hex(block, 16), expected);
        }
    }

    void bufferPasses() {
        // 16 characters of key and the zero that ends the literal.
        unsigned char key[17] = "0123456789abcdef";
        AES aes(key);

        // Length 0: the text and its terminating zero, 15 characters + 1 = one block.
        char text[16] = "fifteen chars!!";
        char copy[16];
        std::memcpy(copy, text, 16);
        // Success returns the buffer's own pointer. The result must equal that of the single-block
        // call on a copy, terminating zero included.
        QVERIFY(aes.Cipher(text, 0) == text);
        aes.Cipher(reinterpret_cast<unsigned char*>(copy));
        QCOMPARE(std::memcmp(text, copy, 16), 0);

        // Two blocks there and back.
        unsigned char data[32];
        // Gives 0, 7, 14 up to 217, all different, so the two blocks differ and a mix-up between
        // them would show.
        for (int i = 0; i < 32; ++i) data[i] = static_cast<unsigned char>(i * 7);
        unsigned char original[32];
        std::memcpy(original, data, 32);
        aes.Cipher(data, 32);
        QVERIFY(std::memcmp(data, original, 32) != 0);
        aes.InvCipher(data, 32);
        QCOMPARE(std::memcmp(data, original, 32), 0);

        // Length 0 does not mean "up to the zero" when decrypting: the pointer comes back and the
        // data stay as they are.
        QVERIFY(aes.InvCipher(data, 0) == data);
        QCOMPARE(std::memcmp(data, original, 32), 0);
    }

    void neverWritesPastTheBuffer() {
        unsigned char key[17] = "0123456789abcdef";
        AES aes(key);
        // Heap buffers of exactly the given size, so AddressSanitizer sees any overrun.
        for (int length : {1, 15, 17, 20, 31}) {
            std::vector<unsigned char> buffer(static_cast<size_t>(length), 0x5a);
            QVERIFY(aes.Cipher(buffer.data(), length) == nullptr);
            QVERIFY(aes.InvCipher(buffer.data(), length) == nullptr);
            QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0x5a; }));
        }
        // A 16-character text with its zero is 17 bytes: refused, not encrypted past its end.
        std::vector<char> text(17, 'x');
        text[16] = '\0';
        QVERIFY(aes.Cipher(text.data(), 0) == nullptr);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestAes)
#include "tst_aes.moc"
