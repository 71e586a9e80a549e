/*
 * Supplies the constants from which exp_fast() and exp_wide() build the power-of-two part of e^x.
 * Both round x * 128 / ln2 to an integer ki, and its low seven bits, k, pick one entry from each
 * array. Adding ki << 45 to bits[k] gives the scale, while tail[k] joins the polynomial to make up
 * for what was lost when that scale was rounded. The two arrays are therefore read as pairs:
 * changing or reordering one without the other puts the wrong correction on a scale. The data is
 * read-only and set at compile time, so lookups need no setup call and no locking.
 */
#include "exp_table.hpp"

namespace orvane::core {

namespace {

// For each k, the relative rounding error of h = 2^(k/128) rounded to
// nearest, from the power to 64 bits (11 beyond h: the error left, under
// 2^-64 of the power, is far below what a result keeps), and the bits of h.
// Constants, so that no platform's long double decides the core's results.
constexpr ExpTable kTable = {
    {
        0x0000000000000000, 0x3c9b3a271b43b67a, 0xbc716f65946455c7, 0xbc905b6acb326ec0,
        0x3c8cce84e11bf0b5, 0xbc8bccad12f7a80c, 0x3c60f0c7465d3d4e, 0x3c90a370ba9a27a2,
        0x3c979c6454114c9c, 0x3c8eb7469fbedb1d, 0x3c3e502ee78b3ff6, 0xbc69e8e43a03167f,
        0xbc955912a466bf5c, 0xbc504f7690e4eea5, 0xbc91c95f6b4feecb, 0x3c80d38182feed0d,
        0xbc801ad9a5481bcc, 0xbc8f1faeff96701a, 0x3c8b8dcffd452781, 0xbc96d66e7706ab85,
        0x3c9aebaecf209763, 0xbc8fe83c6b5fb6dc, 0x3c8a68a23915a494, 0x3c807fc4148fe440,
        0x3c968e8e9e5285d1, 0x3c875cee78c5d31b, 0x3c804999e88c6391, 0xbc96bbbd5ffc67ab,
        0x3c82f56182864e80, 0xbc3d0f09b6c3aecd, 0x3c8b33a2b84f15fb, 0x3c6e038ff2193659,
        0x3c8349be666c9abb, 0x3c864498a69b5995, 0x3c8fdeab81d68e4e, 0xbc86a60a3a6aa96c,
        0xbc9248875102a671, 0xbc9909f91227eab6, 0xbc71ce7a0e552fd0, 0xbc99192001140a09,
        0x3c85a41634b7af09, 0xbc931243aa6e56bf, 0xbc58b1968adf5bdd, 0xbc7c202452123b08,
        0x3c42e969c49a546c, 0x3c9662ab43d3d0cc, 0x3c6eca5384f67f27, 0x3c940321e75137cb,
        0x3c768e098e7af709, 0x3c932026be075af5, 0xbc8f8f915bc1a9f7, 0xbc87e5fddd0b388e,
        0xbc78e6b5e6173483, 0xbc860bd01a5501ee, 0x3c93389fb61ad113, 0x3c7b8ffbf6619024,
        0x3c90622fae5f718f, 0x3c34905c25e29197, 0x3c9433a6244ce433, 0xbc8ce101a63d96cd,
        0xbc8c2e57b3e01455, 0xbc844d8d361a051c, 0xbc93d044a3d0936e, 0x3c571b12bee00a2a,
        0xbc93b5e9fb48d517, 0xbc6a058b3d78a3ed, 0xbc63692d0105d39c, 0xbc80defb34032bde,
        0xbc7821c6120f9333, 0xbc86ed1f7b923c0f, 0xbc86133df3d87b8b, 0x3c909daaa504972f,
        0xbc7b411fe454f9dc, 0x3c94eb70c75d55a2, 0x3c65efe2e1fd66ca, 0xbc88a66689fc30e1,
        0xbc936c49b2d71954, 0xbc8064c3f48f387d, 0xbc94d4fd7e4d9998, 0x3c90aa4cac034b15,
        0x3c8db4aaca3e0b59, 0xbc65c4174a03a175, 0x3c7bfb8bd1c86fe8, 0xbc930a18fbe2cc11,
        0xbc5dd29c4d8f417a, 0xbc6c1579e2342a72, 0xbc924309b6617b38, 0xbc85c5c13817ff9e,
        0x3c71b24c1bc0366f, 0x3c6dcc4b0023a4a9, 0xbc87c36f84739ce5, 0x3c8b1c15e12f1b15,
        0xbc91bc2a04e001de, 0x3c90ceea8b90f003, 0x3c84662b39312664, 0xbc82de7bf0d9cb3c,
        0x3c8c18531b0d6856, 0xbc907c2d046d2b3c, 0xbc55c36a88f7a385, 0xbc90a2f5961a7c57,
        0xbc68dfe7057893c1, 0xbc91f0b8e2e5b864, 0x3c75025b2836566c, 0xbc91bf3fdd35110d,
        0x3c736e3a8fcb2dbe, 0x3c8ee658f0931a9e, 0x3c84e037f376241e, 0x3c63bf6a468a872a,
        0x3c6766f170d973b0, 0xbc808e669b4012a9, 0xbc8fb1892b0ce196, 0xbc900d6a8bfe9cdb,
        0x3c74a6c80f985371, 0xbc8292f786c13253, 0x3c8e5713e70562a4, 0x3c8437d67a1f6ca6,
        0xbc82d779801c41c4, 0xbc892caeb9e641f2, 0x3c74b78fb657cf21, 0x3c83c8ee262b17c2,
        0xbc8ffb1b4095a057, 0xbc8daa7e17fd28b5, 0x3c8ec3c81c06e876, 0x3c8429e3715a40cc,
        0x3c8a60b24489b84d, 0xbc8e349b31393ddb, 0x3c7790fcbd041e0d, 0x3c531a6939da4ccf,
    },
    {
        0x3ff0000000000000, 0x3feff63da9fb3335, 0x3fefec9a3e778061, 0x3fefe315e86e7f85,
        0x3fefd9b0d3158574, 0x3fefd06b29ddf6de, 0x3fefc74518759bc8, 0x3fefbe3ecac6f383,
        0x3fefb5586cf9890f, 0x3fefac922b7247f7, 0x3fefa3ec32d3d1a2, 0x3fef9b66affed31b,
        0x3fef9301d0125b51, 0x3fef8abdc06c31cc, 0x3fef829aaea92de0, 0x3fef7a98c8a58e51,
        0x3fef72b83c7d517b, 0x3fef6af9388c8dea, 0x3fef635beb6fcb75, 0x3fef5be084045cd4,
        0x3fef54873168b9aa, 0x3fef4d5022fcd91d, 0x3fef463b88628cd6, 0x3fef3f49917ddc96,
        0x3fef387a6e756238, 0x3fef31ce4fb2a63f, 0x3fef2b4565e27cdd, 0x3fef24dfe1f56381,
        0x3fef1e9df51fdee1, 0x3fef187fd0dad990, 0x3fef1285a6e4030b, 0x3fef0cafa93e2f56,
        0x3fef06fe0a31b715, 0x3fef0170fc4cd831, 0x3feefc08b26416ff, 0x3feef6c55f929ff1,
        0x3feef1a7373aa9cb, 0x3feeecae6d05d866, 0x3feee7db34e59ff7, 0x3feee32dc313a8e5,
        0x3feedea64c123422, 0x3feeda4504ac801c, 0x3feed60a21f72e2a, 0x3feed1f5d950a897,
        0x3feece086061892d, 0x3feeca41ed1d0057, 0x3feec6a2b5c13cd0, 0x3feec32af0d7d3de,
        0x3feebfdad5362a27, 0x3feebcb299fddd0d, 0x3feeb9b2769d2ca7, 0x3feeb6daa2cf6642,
        0x3feeb42b569d4f82, 0x3feeb1a4ca5d920f, 0x3feeaf4736b527da, 0x3feead12d497c7fd,
        0x3feeab07dd485429, 0x3feea9268a5946b7, 0x3feea76f15ad2148, 0x3feea5e1b976dc09,
        0x3feea47eb03a5585, 0x3feea34634ccc320, 0x3feea23882552225, 0x3feea155d44ca973,
        0x3feea09e667f3bcd, 0x3feea012750bdabf, 0x3fee9fb23c651a2f, 0x3fee9f7df9519484,
        0x3fee9f75e8ec5f74, 0x3fee9f9a48a58174, 0x3fee9feb564267c9, 0x3feea0694fde5d3f,
        0x3feea11473eb0187, 0x3feea1ed0130c132, 0x3feea2f336cf4e62, 0x3feea427543e1a12,
        0x3feea589994cce13, 0x3feea71a4623c7ad, 0x3feea8d99b4492ed, 0x3feeaac7d98a6699,
        0x3feeace5422aa0db, 0x3feeaf3216b5448c, 0x3feeb1ae99157736, 0x3feeb45b0b91ffc6,
        0x3feeb737b0cdc5e5, 0x3feeba44cbc8520f, 0x3feebd829fde4e50, 0x3feec0f170ca07ba,
        0x3feec49182a3f090, 0x3feec86319e32323, 0x3feecc667b5de565, 0x3feed09bec4a2d33,
        0x3feed503b23e255d, 0x3feed99e1330b358, 0x3feede6b5579fdbf, 0x3feee36bbfd3f37a,
        0x3feee89f995ad3ad, 0x3feeee07298db666, 0x3feef3a2b84f15fb, 0x3feef9728de5593a,
        0x3feeff76f2fb5e47, 0x3fef05b030a1064a, 0x3fef0c1e904bc1d2, 0x3fef12c25bd71e09,
        0x3fef199bdd85529c, 0x3fef20ab5fffd07a, 0x3fef27f12e57d14b, 0x3fef2f6d9406e7b5,
        0x3fef3720dcef9069, 0x3fef3f0b555dc3fa, 0x3fef472d4a07897c, 0x3fef4f87080d89f2,
        0x3fef5818dcfba487, 0x3fef60e316c98398, 0x3fef69e603db3285, 0x3fef7321f301b460,
        0x3fef7c97337b9b5f, 0x3fef864614f5a129, 0x3fef902ee78b3ff6, 0x3fef9a51fbc74c83,
        0x3fefa4afa2a490da, 0x3fefaf482d8e67f1, 0x3fefba1bee615a27, 0x3fefc52b376bba97,
        0x3fefd0765b6e4540, 0x3fefdbfdad9cbe14, 0x3fefe7c1819e90d8, 0x3feff3c22b8f71f1,
    },
};

}  // namespace

// Callers index the arrays without a bounds check and rely on ki & 127 to stay within 0 .. 127.
// The stored bits already have k << 45 taken off, so an entry is not itself 2^(k/128) except at k
// = 0. For ki = 192, k is 64: 0x3feea09e667f3bcd + (192 << 45) = 0x4006a09e667f3bcd, which is 2 *
// 2^(64/128), about 2.828. A negative ki works through unsigned wrap-around: for ki = -1, k is 127
// and the sum is 0x3fefd3c22b8f71f1, about 0.9946, or 2^(-1/128).
const ExpTable& exp_table() noexcept {
    // The table has static storage, so the reference stays valid for the whole run, can be kept
    // across a loop and must not be freed. Returning it by value would copy 2048 bytes on each
    // call. The unnamed namespace keeps kTable local to this source file, which makes this
    // function the way in for other files. It sits outside the namespaces of the instruction sets,
    // so kernel copies that call it read the same entries, which they need in order to give the
    // same bits. Being constant-initialized, the table is also ready for a call made while other
    // static objects are still being constructed.
    return kTable;
}

}  // namespace orvane::core
