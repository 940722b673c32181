#pragma once
// CMS SignedData: parsed from a received message, built from signers, extended by a signer and
// written as a ContentInfo. No CRLs, no unsigned attributes; the system writes only id-data.

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "common/StringUtils.h"
#include "pki/AlgorithmId.h"
#include "pki/CmsErrors.h"
#include "pki/Pkcs7Format.h"
#include "pki/Pkcs9.h"
#include "pki/SignerInfo.h"
#include "pki/X509.h"
#include "pki/DerEncoding.h"

class Pkcs7
{
public:
    // A ContentInfo of id-signedData or a bare SignedData. Signers come out in the byte order of
    // their encodings and keep those encodings when the message is written again.
    Pkcs7(const zs::Bytes& der, pkcs7::Format format);
    // A detached message; certificates are collected only in the STANDARD format.
    Pkcs7(const std::vector<SignerInfo>& signerInfos, pkcs7::Format format);
    // One signer from a key store; VELMO format in Velmo mode, STANDARD otherwise.
    Pkcs7(uint64_t serial, const AlgorithmId& signAlgorithm, const X509& certificate,
          const zs::Bytes& signature, const pkcs9::Attributes& attributes, bool velmoMode,
          const AlgorithmId& digestAlgorithm);
    Pkcs7(const X509& certificate, const zs::Bytes& signature, const pkcs9::Attributes& attributes,
          pkcs7::Format format);

    // The complete eContentType element.
    zs::Bytes contentType() const;
    // The content octets; empty for a detached message.
    zs::Bytes content() const;
    // Attaches the bytes as id-data content.
    void setContent(const zs::Bytes& data);
    pkcs7::Format format() const { return m_format; }
    DerSet certificates() const { return m_certificates; }
    std::vector<SignerInfo> signerInfos() const { return m_signerInfos; }

    // Adds a signer with its certificate and digest algorithm; the rest stays as it is.
    void addSignerInfo(const SignerInfo& signerInfo);

    // DER ContentInfo. Parsed signers are written back as they came; new ones in the message's
    // format. Throws std::invalid_argument for an unknown format.
    zs::Bytes derEncoding(bool withCertificates) const;
    // The same with the bytes attached as id-data content in place of the message's content, as
    // after setContent; the bytes are copied once, straight into the encoding.
    zs::Bytes derEncoding(bool withCertificates, std::span<const uint8_t> content) const;

private:
    // The ContentInfo around an encapsulated content info given as its encoding up to the content
    // octets (head) and those octets (tail).
    zs::Bytes encode(bool withCertificates, const zs::Bytes& head, std::span<const uint8_t> tail) const;

    DerSet m_digestAlgorithms;
    std::vector<zs::Bytes> m_contentInfo;
    DerSet m_certificates;
    std::vector<SignerInfo> m_signerInfos;
    pkcs7::Format m_format;
};
