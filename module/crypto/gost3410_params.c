/* GOST R 34.10-94 group records (RFC 4357, and the 1024-bit group of id 10). */
#include "module/crypto/gost3410_params.h"

#include "module/crypto/vestra_api.h"

/* id-GostR3410-94-TestParamSet, 1.2.643.2.2.32.0 (512-bit p) */
const gost3410_params GOST3410_DEFAULT_PARAMS_1 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0xee8172ae8996608fu, 0xb69359b89eb82a69u,
     0x854510e2977a4d63u, 0xbc97322ce5dc3386u, 0xea0a12b343e9190fu, 0x2317753984583978u, 0x6bb0c345d165976eu,
     0xf2195ec9b1c379e3u},
    /* q */ {0x98915e7ec8265edfu, 0xcda31e88f24809ddu, 0xb064bdc7285dd50du, 0x7289f0ac6f49dd2du},
    /* a */
    {0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u,
     0x0000000000000000u, 0x0000000000000000u, 0x0000000000000000u, 0x9e96031500c8774au, 0x869582d4afde2127u,
     0xafad2538b4b6270au, 0x6f7c8837b50d50f2u, 0x06755984a49e5093u, 0x04d648be2ab5aab1u, 0x8ebe2cd46ac3d849u,
     0x5b142aa6ce23e21cu},
    1,
};

/* the 1024-bit group of id 10 */
const gost3410_params GOST3410_DEFAULT_PARAMS_2 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0xab8f37938356529eu, 0x871514c1f48c5cbcu, 0xe77b2f4fc9a2673au, 0xc2c1653da8984090u, 0xc0ac73775159a26bu,
     0xef59909d4c984663u, 0x1270e16653a62346u, 0x68f2a52a01a39b92u, 0x1490e694c0f104b5u, 0x8d2e14970fccb478u,
     0xf98d01e975a1028bu, 0x9536d912de5236d2u, 0xdd2fc396b7715359u, 0x4d4178780e5f16f7u, 0x18471e2111c8ce64u,
     0xa7d7e196fa57142du},
    /* q */ {0xbcc02ca0ce4f0753u, 0xec16105ee5d530aau, 0x00d39f3171842ab2u, 0xc334a26b5f576e0fu},
    /* a */
    {0x3873bfe4a1ff0c45u, 0xba12c5785c62bf73u, 0xd7db6ad61f2be760u, 0xbc0ae2067da412c8u, 0xde2ec5b62b706b3au,
     0xcbd4773bdec6d9dbu, 0x1a90dd338b26bf60u, 0xb2c4c9f3e6b6652cu, 0x6d71be2ce08fad43u, 0x65a0f83a280eb582u,
     0xa89f6de5cb17330fu, 0xca0ae1cfb0ef4c1cu, 0x3bd51a495990aa71u, 0x39d804911a22fbe1u, 0x73533836cc15b4ecu,
     0x45ba11db033a0804u},
    1,
};

/* id-GostR3410-94-CryptoPro-A-ParamSet, 1.2.643.2.2.32.2 */
const gost3410_params GOST3410_DEFAULT_PARAMS_3 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0xb4e25efb018e3c8bu, 0x87505e2a67553c5eu, 0xdc56c2914b7e4f89u, 0xd23f03f03377e70au, 0x2903489dd60e7841u,
     0x8d3d851edb5317c4u, 0x871e40b04228c3b7u, 0x902963c4b7d85d52u, 0xb9aa88f2afdbeb28u, 0xda8869d6df846a1du,
     0x98924e925561bd69u, 0x300b9ddd05d247b5u, 0x922d967cbb026718u, 0x81c57d10e5ef72d3u, 0xe6dad4223dc82aa1u,
     0xf7d0294651a480dfu},
    /* q */ {0x972432a437178b30u, 0xbd96195b773789abu, 0x2fff15594b176dd1u, 0x75b63256ee5af2cfu},
    /* a */
    {0x8fd36731237654bbu, 0xe41f5f1f8453e71cu, 0xa414ffc22c25d915u, 0x309e5d2e62a2a26cu, 0x7111f3fc79568dafu,
     0xa028042fe1a52a04u, 0x89805c0de9a1a469u, 0xc844c7cabbee625cu, 0x3078888c1d85eea8u, 0x83f1ad5bc4e6776eu,
     0x8e1a0750912df64fu, 0x79956499f1e18247u, 0x5b0b60e2632adcd8u, 0xcf94e9c54fd1f3b1u, 0x09d81f00bf2ab8cbu,
     0x862adf7d40b9369au},
    1,
};

/* id-GostR3410-94-CryptoPro-B-ParamSet, 1.2.643.2.2.32.3 */
const gost3410_params GOST3410_DEFAULT_PARAMS_4 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0xc6971fc57524b30cu, 0x9018c5e621de1549u, 0x9736854f56a6f8aeu, 0xe65a7a404632b1bcu, 0xf0349ffcafcb0a10u,
     0x3177971fc1612adcu, 0xdb8c8cc938c70225u, 0xc8fd12aff01b1d06u, 0x4e0ad6fde6ab9159u, 0x166cb9f2fc171d92u,
     0xf0cc7b6a6b2cd7fau, 0x342acbe2c9315a42u, 0xd576b1ecce77a963u, 0x157f3d0bd96a8eb0u, 0xb0f3502ad238101bu,
     0x05116334f1e5b7abu},
    /* q */ {0xb09d634c10899cd7u, 0xd4c3a7657403e058u, 0x10b07c61a688bab2u, 0xc37f475e308b0607u},
    /* a */
    {0x3d26b467d94a3ffcu, 0x9d71bf8db8934084u, 0x137264f3c2e9eb16u, 0xdca214b8bc7c8724u, 0x85336744934fd2efu,
     0x5943f9ed0b745b90u, 0xaa3ec8d70cdc9168u, 0x2478b664a2e1f8fbu, 0x56cef2972fee7edbu, 0x084af746419b854fu,
     0xad02cc3e3646ff2eu, 0x1a18dd4beb3c44f7u, 0xf274558802964967u, 0x4546cc9187c207fbu, 0x8f2cece8e2293f68u,
     0x395c4704af04bab5u},
    1,
};

/* id-GostR3410-94-CryptoPro-C-ParamSet, 1.2.643.2.2.32.4 */
const gost3410_params GOST3410_DEFAULT_PARAMS_5 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0x9d88e6d7fe3313bdu, 0x2e745c7cdd2ab9eeu, 0x4af3c8899e847de7u, 0x4a33783ea68bc305u, 0x88ba1f738c6aaf8au,
     0xb350531f1854c383u, 0x7cc3c860ffd7e2e1u, 0x06c3f63b3d8a4c03u, 0x4ce73942a6c3d585u, 0xb599cf695ed7a3c4u,
     0xa93b2b947b7157bbu, 0x1a1c043ab41ec856u, 0x6c6145e938a61190u, 0x6de0d32e56249456u, 0x9d7e999a0dda5c87u,
     0x9bdd91fe124df1e9u},
    /* q */ {0xfadd197abd19a1b4u, 0x653eecf7eca4d6a2u, 0x2b1f7f893b641f90u, 0x1641fbb555354fafu},
    /* a */
    {0x7447ed7156310599u, 0x070b12609947a5c8u, 0xc8a8625cf1cf252bu, 0x407b331f93d639ddu, 0xd1ba392656deca99u,
     0x2dd035354329a1e9u, 0x5a6e32d6f47882d9u, 0x60b8f10acaff796du, 0x13cd9611f853dab6u, 0xd2623483e4678870u,
     0x8493937a1a294425u, 0x98aec2e074202256u, 0x3440fe9c18740eceu, 0x6765ac05faf024a6u, 0x4b026e7e40884081u,
     0x9e962e7e5f401ae3u},
    1,
};

/* id-GostR3410-94-CryptoPro-D-ParamSet, 1.2.643.2.2.32.5 */
const gost3410_params GOST3410_DEFAULT_PARAMS_6 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0x80f102d32b0fd167u, 0xd069c27a307adad2u, 0xc466091904dbaa55u, 0xd5b8cc7026f2f7a1u, 0x919b890cb652c40eu,
     0x054e1e9306735b43u, 0xd7b279eddf910200u, 0x1cd9e1a831fe8a16u, 0x3eed89ab07cf2abeu, 0x8242ac9dedddbf98u,
     0xd62cddd1ea4f5f15u, 0xd3a42a6677bdd293u, 0xb24260c0f27c0f1du, 0x15948614d567b66fu, 0xa902baa11a69ae3bu,
     0xceadbb83e399c9b5u},
    /* q */ {0xf0f544c418aac234u, 0xf683f033511b65c2u, 0x1651a6078bda2d69u, 0xbb9f732867502149u},
    /* a */
    {0x6bcc0b4fadb3889cu, 0x1e06add23cc09b8au, 0xb6ecdedf73f04632u, 0x595ee4250005d6afu, 0x5f5ade44cb1e26e6u,
     0x263c672347cfa26fu, 0x9e9393681e6b7597u, 0x33784cde5dbd9a14u, 0xa39369dfd99fa85cu, 0xc0d10241c4010343u,
     0xf34a91393a706cf1u, 0x2677cbfa1f578d6bu, 0x6cfbe8a1242cfcc9u, 0x4b3b653a476e145eu, 0x3862c18cc3fed825u,
     0x7cfef74cdb205bf1u},
    1,
};

/* id-GostR3410-94-CryptoPro-XchA-ParamSet, 1.2.643.2.2.33.1 */
const gost3410_params GOST3410_DEFAULT_PARAMS_7 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0xca3b3f2eee9fd463u, 0x17d49595a9e7518eu, 0x6c63d8f4eb4d22d1u, 0x0d28af0b8839f079u, 0xf8289e603b035307u,
     0x84b9bb5a1e76859eu, 0x4850c670c7b71c0du, 0xf84ca3e0d6c177feu, 0x9f78a9d8433230a8u, 0x83cd82a2b2b5c7a3u,
     0x306980278570cdb7u, 0x9bf01074a69c9623u, 0x348824b0c53791d5u, 0x3c6a78cab69e1cfbu, 0x28368611a397f50fu,
     0x541e16db348dbe5fu},
    /* q */ {0xcae4d85f80c14770u, 0x4b0ca48e85fb00a9u, 0x057aa4acc44668e1u, 0x7f1996d7152690d9u},
    /* a */
    {0xbe27d652f2f1e339u, 0xda734211b85b06aeu, 0x4de236aa8fbeeb3fu, 0x1adcc52cd4385377u, 0x7e834a6a51813867u,
     0x8a8adbd3a55c70a7u, 0xeab1ba7a07195486u, 0x77aaf4e609ffb47fu, 0x6b9d7e45b0d06d83u, 0xd7adc53310abd857u,
     0x83e7317f7ec73268u, 0xb6a9c08d260b85d8u, 0x485696ca39c17b17u, 0xf044d1e050489036u, 0xabd381c5e6bf82bau,
     0x352a1aff136601afu},
    1,
};

/* id-GostR3410-94-CryptoPro-XchB-ParamSet, 1.2.643.2.2.33.2 */
const gost3410_params GOST3410_DEFAULT_PARAMS_8 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0x9286dbda91eccfc3u, 0x060aa5598318e2a6u, 0x39f5ba90a4ca6561u, 0x57b2673fb191cd05u, 0x89ee05f4cef1bd13u,
     0x508408271458c308u, 0x51ce7a4ef534742bu, 0xfb11f4743c8f787bu, 0x11193ba304c0e6bcu, 0xa25701bf88af1cb9u,
     0xb8fd4711d89f88e3u, 0x2b37d95316541bf1u, 0xe5dbb4989b3df136u, 0x59b88c0f97a3c108u, 0x7b9f2d5317d557dcu,
     0xd4afc6d0a754e279u},
    /* q */ {0xc966e9b3b8b7cdd8u, 0x2ff0f83af87036c3u, 0x8f42238ec50a876cu, 0xd390e43d67b6013fu},
    /* a */
    {0x7e9c3096676f51e3u, 0xb2f9884cf0ac2156u, 0x779496f410e049ceu, 0xd7e53d8b7b5b366bu, 0x1a6008e5196605a5u,
     0x5e89c3190dabf80bu, 0x9f1163c979fcd183u, 0x28dae5e9048811b3u, 0x70107bb7715f8209u, 0x1bb9de0e33ee2fedu,
     0x6255474f8769fce5u, 0xeafaeef1cb5a32e0u, 0xd5c6c2f0fc0b3447u, 0x072947f5b4c38766u, 0x6993a333fc06568eu,
     0x534ad56d2338d729u},
    1,
};

/* id-GostR3410-94-CryptoPro-XchC-ParamSet, 1.2.643.2.2.33.3 */
const gost3410_params GOST3410_DEFAULT_PARAMS_9 = {
    GOST3410_PARAMS_MAGIC,
    /* p */
    {0xb194036ace14139du, 0x36d64295ae6c50fcu, 0x4b7d65d8b3407113u, 0x66ca93f383653908u, 0xee637be428051d86u,
     0x612670ad7b402c09u, 0xb820fa77d9da29c8u, 0x111a8496da6c261au, 0x53ed252e4d8a69a2u, 0x0376e6addb3bdcd3u,
     0x31749a491a184b8fu, 0xda6d84c31cf05f91u, 0x19b5ed35246ea456u, 0x2d85928ba1136a8du, 0x0e5a7e5c764ba890u,
     0x2029a1336c631a1du},
    /* q */ {0x96120477df0f3896u, 0x628e6f4a88d83c93u, 0x204c210ff262bccbu, 0x7dae450355125259u},
    /* a */
    {0x3f1817052baa7598u, 0xfe3e4f4fc5c5f616u, 0xe122cff9ebd89ef8u, 0x1dc7ce8bf56cc64bu, 0x43586c80f1c4f56du,
     0xd5718fdd76300be3u, 0x36784259ca25aadeu, 0x5a483f64c02a20cfu, 0x4a10f9c189c433deu, 0xfe31d263e6c97646u,
     0x60a731eccaecb74cu, 0x8279303731e8cf69u, 0x205bc73e5a70bdf9u, 0x3e5bb681dab4eeb9u, 0xc733caab2f673c47u,
     0x5e0eca921d29782eu},
    1,
};

uint32_t gost3410_params_get(int32_t id, const gost3410_params** record)
{
    static const gost3410_params* const table[] = {
        &GOST3410_DEFAULT_PARAMS_1, &GOST3410_DEFAULT_PARAMS_2, &GOST3410_DEFAULT_PARAMS_3,
        &GOST3410_DEFAULT_PARAMS_4, &GOST3410_DEFAULT_PARAMS_5, &GOST3410_DEFAULT_PARAMS_6,
        &GOST3410_DEFAULT_PARAMS_7, &GOST3410_DEFAULT_PARAMS_8, &GOST3410_DEFAULT_PARAMS_9,
    };
    if (id < LIB_PARAM_GOST94_TEST || id > LIB_PARAM_GOST94_CRYPTOPRO_XCHC)
        return VESTRA_E_PARAM;
    *record = table[id - LIB_PARAM_GOST94_TEST];
    return VESTRA_OK;
}
