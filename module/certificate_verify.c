/*
 * VizizoPKCS11_VerifyCertificate: a certificate object chained through further certificate
 * objects up to a trusted one, every chain certificate below it valid now and listed in none of
 * the CRLs, every signature GOST and verified in software.
 */
#include <stdbool.h>
#include <stdlib.h>

#include "module/certificate_list.h"
#include "module/function.h"
#include "module/mutex.h"
#include "module/object.h"
#include "module/pkix_utils.h"
#include "module/session.h"
#include "module/slot.h"

/* The index output when the failure is not about a certificate of the list. */
#define NO_INDEX (~(CK_ULONG)0)

/* Decoded certificates of one list. */
typedef struct cert_list
{
    /* Array of count decoded certificates, zero-filled by calloc so that entries not yet read are
       NULL when the list is freed. */
    Certificate_t** certs;
    CK_ULONG count;
} cert_list;

/* Frees each entry and then the array; a list still zeroed by its initializer has NULL certs and
   count 0, so freeing a list that was never read only frees NULL. */
static void cert_list_free(cert_list* list)
{
    for (CK_ULONG i = 0; list->certs != NULL && i < list->count; ++i)
        cert_free(list->certs[i]);
    free(list->certs);
}

/* The DER value of a certificate object, decoded. */
static CK_RV read_certificate(const pkcs11_session* session, CK_OBJECT_HANDLE handle, Certificate_t** cert)
{
    pkcs11_obj* obj = NULL;
    CK_RV rv = obj_get(session, handle, &obj);
    if (rv != CKR_OK)
        return err2ret((err_code)rv, CKR_OBJECT_HANDLE_INVALID);
    CK_ULONG object_class = 0;
    /* A missing class attribute and a class other than CKO_CERTIFICATE are both refused with
       CKR_OBJECT_HANDLE_INVALID. */
    if (!obj_attr_ulong(obj, AI_CLASS, &object_class) || object_class != CKO_CERTIFICATE)
        return CKR_OBJECT_HANDLE_INVALID;
    CK_ULONG length = 0;
    /* The first call passes a NULL buffer and only asks for the value's length; the second call
       below fills a buffer of that length. */
    err_code rc = int_attr_get_value(obj, AI_VALUE, NULL, &length);
    if (rc != ERR_OK)
        return err2ret(rc, 0);
    /* Allocating at least one byte keeps a zero-length value from producing a NULL buffer, which
       would then be reported as CKR_HOST_MEMORY. */
    uint8_t* der = malloc(length ? length : 1);
    if (der == NULL)
        return CKR_HOST_MEMORY;
    rc = int_attr_get_value(obj, AI_VALUE, der, &length);
    if (rc == ERR_OK) {
        /* The decoded certificate belongs to the caller; the DER buffer is freed on both the
           success path and the failure path. */
        rc = cert_decode(cert, der, length);
        rv = rc == ERR_OK ? CKR_OK : err2ret(rc, CKR_VENDOR_CERT_DECODE);
    } else {
        rv = err2ret(rc, 0);
    }
    free(der);
    return rv;
}

/* Reads a handle list; *failed is the position of the handle that failed. */
static CK_RV read_list(const pkcs11_session* session, const CK_OBJECT_HANDLE* handles, CK_ULONG count,
                       cert_list* list, CK_ULONG* failed)
{
    /* The array is allocated before any read and count is set at once, so after a failed read
       cert_list_free still releases every certificate decoded before it. */
    list->certs = calloc(count, sizeof(*list->certs));
    if (list->certs == NULL)
        return CKR_HOST_MEMORY;
    list->count = count;
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_RV rv = read_certificate(session, handles[i], &list->certs[i]);
        if (rv != CKR_OK) {
            *failed = i;
            return rv;
        }
    }
    return CKR_OK;
}

/* The first certificate of the list whose subject is the current certificate's issuer. */
static bool find_issuer(const cert_list* list, const Certificate_t* current, CK_ULONG* found)
{
    /* Names are compared with equals_type over the ASN.1 Name type; the lowest matching position
       wins, so when two certificates share a subject only the first is ever used as issuer. */
    for (CK_ULONG i = 0; i < list->count; ++i)
        if (equals_type(&asn_DEF_Name, &list->certs[i]->tbsCertificate.subject,
                        &current->tbsCertificate.issuer)) {
            *found = i;
            return true;
        }
    return false;
}

/* The walk from the first certificate of the list; *index as the export reports it. */
static CK_RV walk(const cert_list* chain, const cert_list* trusted, CertificateList_t* const* crls,
                  CK_ULONG crl_count, CK_ULONG* index)
{
    /* Each visited chain certificate spends one unit, which bounds the walk when issuer matches
       inside the chain form a cycle: with 3 chain and 2 trusted certificates the budget is 5, and
       the fifth verified certificate ends the walk with CKR_FUNCTION_REJECTED. */
    CK_ULONG budget = chain->count + trusted->count;
    CK_ULONG at = 0;
    for (;;) {
        const Certificate_t* current = chain->certs[at];
        *index = at;
        err_code rc = cert_check_validity(current);
        if (rc != ERR_OK)
            return err2ret(rc, CKR_VENDOR_CERT_VALIDITY);
        for (CK_ULONG i = 0; i < crl_count; ++i) {
            bool revoked = false;
            /* A NULL entry is a CRL that verify_chain skipped because its data was NULL or its
               length zero. */
            if (crls[i] == NULL)
                continue;
            rc = crl_check_cert(crls[i], current, &revoked);
            if (rc != ERR_OK)
                return err2ret(rc, 0);
            if (revoked)
                return CKR_VENDOR_CERT_REVOKED;
        }
        --budget;
        CK_ULONG issuer = 0;
        /* The chain is searched first, so a chain certificate is preferred as issuer over a
           trusted certificate with the same subject; a certificate is untrusted only when its
           issuer is in neither list. */
        const cert_list* from = find_issuer(chain, current, &issuer) ? chain : trusted;
        if (from == trusted && !find_issuer(trusted, current, &issuer))
            return CKR_VENDOR_CERT_UNTRUSTED;
        rc = cert_verify(current, from->certs[issuer]);
        if (rc != ERR_OK)
            return err2ret(rc, CKR_VENDOR_CERT_SIGNATURE);
        /* This check comes before the trusted-issuer return, so a walk that spends its last unit
           on the step that reaches a trusted issuer is still rejected; *index then names the
           issuer's position in whichever list it was found in. */
        if (budget == 0) {
            *index = issuer;
            return CKR_FUNCTION_REJECTED;
        }
        /* The trusted issuer itself gets no validity or revocation check; it is used only to
           verify the last signature. */
        if (from == trusted)
            return CKR_OK;
        at = issuer;
    }
}

static CK_RV verify_chain(const pkcs11_session* session, const CK_OBJECT_HANDLE* certificates,
                          CK_ULONG certificate_count, const CK_OBJECT_HANDLE* trusted_handles,
                          CK_ULONG trusted_count, CK_BYTE_PTR const* crl_data, const CK_ULONG* crl_lengths,
                          CK_ULONG crl_count, CK_ULONG* index)
{
    cert_list chain = {0};
    cert_list trusted = {0};
    CertificateList_t** crls = NULL;
    CK_RV rv = read_list(session, certificates, certificate_count, &chain, index);
    if (rv == CKR_OK) {
        *index = NO_INDEX;
        CK_ULONG ignored = 0;
        rv = read_list(session, trusted_handles, trusted_count, &trusted, &ignored);
    }
    if (rv == CKR_OK && crl_count > 0) {
        crls = calloc(crl_count, sizeof(*crls));
        if (crls == NULL)
            rv = CKR_HOST_MEMORY;
    }
    /* Decoding stops at the first CRL that fails; entries not reached stay NULL from calloc. */
    for (CK_ULONG i = 0; rv == CKR_OK && i < crl_count; ++i) {
        if (crl_data[i] == NULL || crl_lengths[i] == 0)
            continue;
        const err_code rc = crl_decode(&crls[i], crl_data[i], crl_lengths[i]);
        if (rc != ERR_OK)
            rv = err2ret(rc, CKR_VENDOR_CRL_DECODE);
    }
    if (rv == CKR_OK)
        rv = walk(&chain, &trusted, crls, crl_count, index);
    /* Success always reports index 0. */
    if (rv == CKR_OK)
        *index = 0;
    /* Cleanup runs on every path; each CRL entry, decoded or still NULL, is passed to crl_free. */
    for (CK_ULONG i = 0; crls != NULL && i < crl_count; ++i)
        crl_free(crls[i]);
    free(crls);
    cert_list_free(&chain);
    cert_list_free(&trusted);
    return rv;
}

CK_RV VizizoPKCS11_VerifyCertificate(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR certificates,
                                     CK_ULONG certificate_count, CK_OBJECT_HANDLE_PTR trusted,
                                     CK_ULONG trusted_count, CK_BYTE_PTR* crls, CK_ULONG_PTR crl_lengths,
                                     CK_ULONG crl_count, CK_ULONG_PTR index)
{
    CK_RV rv = is_cryptoki_inited();
    if (rv != CKR_OK)
        return rv;
    /* The CRL arrays are required only when crl_count is nonzero; both certificate lists must be
       non-empty, which also keeps read_list from calling calloc with a count of zero. */
    if (certificates == NULL || certificate_count == 0 || trusted == NULL || trusted_count == 0 ||
        (crl_count != 0 && (crls == NULL || crl_lengths == NULL)))
        return CKR_ARGUMENTS_BAD;
    pkcs11_session* session = NULL;
    rv = session_enter(hSession, 1, &session);
    if (rv != CKR_OK)
        return rv;
    /* index is optional and is written on failure as well as on success; NO_INDEX remains only
       when verify_chain never sets it, as when the chain array itself cannot be allocated. */
    CK_ULONG at = NO_INDEX;
    rv = verify_chain(session, certificates, certificate_count, trusted, trusted_count, crls, crl_lengths,
                      crl_count, &at);
    if (index != NULL)
        *index = at;
    /* Reached only after session_enter succeeded; an early return above leaves slot_unlock
       uncalled. */
    slot_unlock(session->slot_id);
    return rv;
}
