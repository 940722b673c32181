/* PKCS#10 certificate requests for GOST R 34.10-2012 keys. */
#include "module/certificate_request.h"

#include <stdlib.h>
#include <string.h>

#include <GostR3410-2012-PublicKeyParameters.h>
#include <asn_SET_OF.h>
#include <ber_decoder.h>

#include "module/pkix_utils.h"

/* Arcs of the extensionRequest attribute type, stored as int32_t; request_attributes derives the
   count of 7 from sizeof. */
static const int32_t id_extension_request[] = {1, 2, 840, 113549, 1, 9, 14};

CertificationRequest_t* creq_alloc(void)
{
    /* Zeroed, so copy_into and ASN_STRUCT_FREE_CONTENTS_ONLY find empty members. */
    return calloc(1, sizeof(CertificationRequest_t));
}

void creq_free(CertificationRequest_t* request)
{
    if (request != NULL)
        ASN_STRUCT_FREE(asn_DEF_CertificationRequest, request);
}

/* A copy of a value into a zeroed member of a structure. */
static err_code copy_into(asn_TYPE_descriptor_t* type, const void* source, void* member)
{
    uint8_t* der = NULL;
    size_t length = 0;
    err_code rc = encode_type(type, source, &der, &length);
    if (rc != ERR_OK)
        return rc;
    void* target = member;
    /* Decoding through a pointer to the member makes ber_decode fill that storage in place instead
       of allocating, so the member must start zeroed. */
    const asn_dec_rval_t decoded = ber_decode(NULL, type, &target, der, length);
    /* The temporary DER is freed whether or not the decode succeeded. */
    free(der);
    /* A decode that leaves bytes unread counts as failure: if 40 bytes were encoded and only 38
       consumed, the result is ERR_PKIX_DECODE. */
    return decoded.code == RC_OK && decoded.consumed == length ? ERR_OK : ERR_PKIX_DECODE;
}

err_code creq_key_size(const OBJECT_IDENTIFIER_t* param_set, int* is_512)
{
    /* The 512-bit constants are tested first, and a match ends the search. */
    if (check_oid_parent(param_set, id_tc26_gost_3410_12_512_constants,
                         id_tc26_gost_3410_12_512_constants_n)) {
        *is_512 = 1;
        return ERR_OK;
    }
    *is_512 = 0;
    /* The tc26 256-bit constants and the 2001 signing and exchange parameter sets all count as
       256-bit keys. */
    if (check_oid_parent(param_set, id_tc26_gost_3410_12_256_constants,
                         id_tc26_gost_3410_12_256_constants_n) ||
        check_oid_parent(param_set, id_GostR3410_2001_signParamSets, id_GostR3410_2001_signParamSets_n) ||
        check_oid_parent(param_set, id_GostR3410_2001_exchParamSets, id_GostR3410_2001_exchParamSets_n))
        return ERR_OK;
    return ERR_PKIX_UNSUPPORTED;
}

/* subjectPKInfo: the 2012 algorithm of the key's size with its parameters, and the key. */
static err_code public_key_info(SubjectPublicKeyInfo_t* info, OBJECT_IDENTIFIER_t* param_set, int is_512,
                                const uint8_t* public_key, size_t key_length)
{
    GostR3410_2012_PublicKeyParameters_t params = {0};
    /* This struct assignment shares param_set's buffer, and params also borrows digest; params is
       only read by create_any and is never freed itself. */
    params.publicKeyParamSet = *param_set;
    OBJECT_IDENTIFIER_t* digest = NULL;
    err_code rc = is_512 ? create_oid(id_tc26_gost3411_12_512, id_tc26_gost3411_12_512_n, &digest)
                         : create_oid(id_tc26_gost3411_12_256, id_tc26_gost3411_12_256_n, &digest);
    params.digestParamSet = digest;
    /* The algorithm OID is set only if the digest OID was created, and the digest OID follows the
       key size like the algorithm does. */
    if (rc == ERR_OK &&
        OBJECT_IDENTIFIER_set_arcs(
            &info->algorithm.algorithm, is_512 ? id_tc26_gost3410_12_512 : id_tc26_gost3410_12_256,
            sizeof(int32_t), (unsigned)(is_512 ? id_tc26_gost3410_12_512_n : id_tc26_gost3410_12_256_n)) != 0)
        rc = ERR_PKIX_MEMORY;
    if (rc == ERR_OK)
        rc = create_any(&asn_DEF_GostR3410_2012_PublicKeyParameters, &params, &info->algorithm.parameters);
    /* digest is freed on every path, after create_any has finished reading it through params. */
    if (digest != NULL)
        ASN_STRUCT_FREE(asn_DEF_OBJECT_IDENTIFIER, digest);
    OCTET_STRING_t* octets = NULL;
    BIT_STRING_t* bits = NULL;
    if (rc == ERR_OK)
        rc = create_octstring(public_key, key_length, &octets);
    if (rc == ERR_OK)
        rc = create_bitstring_from_octstring(octets, &bits);
    if (rc == ERR_OK) {
        /* The BIT STRING is copied by value into info, and then only its outer allocation is
           freed, so info now owns the bits' buffer. */
        info->subjectPublicKey = *bits;
        free(bits);
    }
    if (octets != NULL)
        ASN_STRUCT_FREE(asn_DEF_OCTET_STRING, octets);
    return rc;
}

/* The caller's attributes, then extensionRequest with the extensions. */
static err_code request_attributes(Attributes_t* out, const Attributes_t* attributes,
                                   const Extensions_t* extensions)
{
    /* On a failure, attributes copied earlier stay in out, and the caller frees them together with
       the structure that holds out. */
    for (int i = 0; attributes != NULL && i < attributes->list.count; ++i) {
        Attribute_t* copy = NULL;
        err_code rc = copy_type(&asn_DEF_Attribute, attributes->list.array[i], (void**)&copy);
        /* A copy that cannot be added to the set is freed here, because nothing else owns it yet. */
        if (rc == ERR_OK && ASN_SET_ADD(&out->list, copy) != 0) {
            ASN_STRUCT_FREE(asn_DEF_Attribute, copy);
            rc = ERR_PKIX_MEMORY;
        }
        if (rc != ERR_OK)
            return rc;
    }
    /* Absent or empty extensions add no extensionRequest attribute at all. */
    if (extensions == NULL || extensions->list.count == 0)
        return ERR_OK;
    Attribute_t* request = NULL;
    err_code rc = init_attr(id_extension_request, (int)(sizeof(id_extension_request) / sizeof(int32_t)),
                            &asn_DEF_Extensions, extensions, &request);
    if (rc == ERR_OK && ASN_SET_ADD(&out->list, request) != 0) {
        ASN_STRUCT_FREE(asn_DEF_Attribute, request);
        rc = ERR_PKIX_MEMORY;
    }
    return rc;
}

err_code creq_init_info(const uint8_t* public_key, size_t key_length, const uint8_t* param_oid,
                        size_t oid_length, const Name_t* subject, const Attributes_t* attributes,
                        const Extensions_t* extensions, CertificationRequestInfo_t** info)
{
    /* key_length must be nonzero, but oid_length is left for the decoder to judge. */
    if (public_key == NULL || key_length == 0 || param_oid == NULL || subject == NULL || info == NULL)
        return ERR_PKIX_ARGUMENT;
    OBJECT_IDENTIFIER_t* param_set = NULL;
    err_code rc = decode_type(&asn_DEF_OBJECT_IDENTIFIER, param_oid, oid_length, (void**)&param_set);
    /* Every failure to decode the OID is reported as ERR_PKIX_DECODE, whatever decode_type
       returned. */
    if (rc != ERR_OK)
        return ERR_PKIX_DECODE;
    int is_512 = 0;
    rc = creq_key_size(param_set, &is_512);
    /* built is allocated only once the key size is known to be supported. */
    CertificationRequestInfo_t* built = rc == ERR_OK ? calloc(1, sizeof(*built)) : NULL;
    if (rc == ERR_OK && built == NULL)
        rc = ERR_PKIX_MEMORY;
    /* Version 0 is the only version PKCS#10 defines. */
    if (rc == ERR_OK && asn_long2INTEGER(&built->version, 0) != 0)
        rc = ERR_PKIX_MEMORY;
    if (rc == ERR_OK)
        rc = copy_into(&asn_DEF_Name, subject, &built->subject);
    if (rc == ERR_OK)
        rc = public_key_info(&built->subjectPKInfo, param_set, is_512, public_key, key_length);
    if (rc == ERR_OK)
        rc = request_attributes(&built->attributes, attributes, extensions);
    /* param_set is freed on every path; public_key_info has already encoded the copy of it held in
       params. */
    ASN_STRUCT_FREE(asn_DEF_OBJECT_IDENTIFIER, param_set);
    if (rc != ERR_OK) {
        if (built != NULL)
            ASN_STRUCT_FREE(asn_DEF_CertificationRequestInfo, built);
        return rc;
    }
    /* built is handed to *info through replace_value, and this function keeps no reference to it. */
    replace_value(&asn_DEF_CertificationRequestInfo, (void**)info, built);
    return ERR_OK;
}

err_code creq_init_by_sign(CertificationRequest_t* request, const CertificationRequestInfo_t* info,
                           const AlgorithmIdentifier_t* algorithm, const BIT_STRING_t* signature)
{
    /* request is only tested for NULL, while the three parts must each pass their type's
       constraints before anything is allocated. */
    if (request == NULL || check_type(&asn_DEF_CertificationRequestInfo, info) != ERR_OK ||
        check_type(&asn_DEF_AlgorithmIdentifier, algorithm) != ERR_OK ||
        check_type(&asn_DEF_BIT_STRING, signature) != ERR_OK)
        return ERR_PKIX_ARGUMENT;
    CertificationRequest_t* built = creq_alloc();
    if (built == NULL)
        return ERR_PKIX_MEMORY;
    err_code rc = copy_into(&asn_DEF_CertificationRequestInfo, info, &built->certificationRequestInfo);
    if (rc == ERR_OK)
        rc = copy_into(&asn_DEF_AlgorithmIdentifier, algorithm, &built->signatureAlgorithm);
    if (rc == ERR_OK)
        rc = copy_into(&asn_DEF_BIT_STRING, signature, &built->signature);
    if (rc == ERR_OK) {
        /* The contents of request are released only after all three copies succeeded, so a failure
           leaves request as it was. */
        ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_CertificationRequest, request);
        /* The new contents are copied bitwise into the caller's structure, which keeps its
           address, and only the empty shell of built is freed. */
        memcpy(request, built, sizeof(*request));
        free(built);
    } else {
        creq_free(built);
    }
    return rc;
}

err_code creq_encode(const CertificationRequest_t* request, uint8_t** der, size_t* length)
{
    if (request == NULL || der == NULL || *der != NULL || length == NULL)
        return ERR_PKIX_ARGUMENT;
    return encode_type(&asn_DEF_CertificationRequest, request, der, length);
}

err_code creq_decode(CertificationRequest_t** request, const uint8_t* der, size_t length)
{
    if (request == NULL || der == NULL)
        return ERR_PKIX_ARGUMENT;
    return decode_type(&asn_DEF_CertificationRequest, der, length, (void**)request);
}
