#pragma once
// The on-card application of the Vizizo model: a file system (MF, key DF 05 1F with the PIN and
// PUK key files and key containers, application DF BF 11 with its elementary files), the secrets
// with their retry counters, and the commands over them: SELECT in every form, READ/UPDATE
// BINARY, CREATE, DELETE, (DE)ACTIVATE, GET/PUT DATA 01, VERIFY, CHANGE REFERENCE DATA, RESET
// RETRY COUNTER and FORGET; key containers with real GOST R 34.10 key pairs (generation, public
// key, MSE, PSO signing and verification, VKO key agreement) and the serial number (GET DATA D1).
// `install` adds them as rows of the card's command table.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Vizizo.h"

namespace vcard {

// An elementary file of the application DF present from the start (key information C0 xx, data
// files D1 xx); a private one is readable only after the user PIN.
struct VizizoFile
{
    uint16_t fid = 0;
    Bytes content;
    bool isPrivate = false;
};

// A personalisation of the model.
struct VizizoProfile
{
    bool nested = false;                       // BF 11 under DF 50 00, found only by name
    Bytes appSa{0xFF, 0xFF, 0x02, 0x05, 0x05}; // tag 86 of the application DF (byte 3: flags version)
    std::optional<uint8_t> getData01;          // GET DATA 01 answer; default: the flags byte (02 05 05) or 01
    bool wrongKeyDf = false;                   // key DF with another tag 86
    size_t memory = 32768;                     // bytes for elementary files
    Bytes pin{'1', '2', '3', '4', '5', '6', '7', '8'};
    Bytes puk{'8', '7', '6', '5', '4', '3', '2', '1'};
    uint8_t flags = 0;               // the user-PIN-set flags byte
    std::vector<uint8_t> containers;    // key containers 00 xx present (without keys)
    std::vector<uint8_t> keyContainers; // key containers 00 xx with a key pair (parameter set 2, sign and derive)
    std::vector<uint8_t> protectedKeyContainers; // the same, usable only after the user PIN
    std::map<uint8_t, uint8_t> keyParamSets;     // parameter set of such a container, when not 2
    std::vector<VizizoFile> files;               // provisioned files of the application DF
    Bytes serial{'V', 'Z', '0', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C'}; // GET DATA D1
};

class VizizoFs
{
public:
    using Profile = VizizoProfile;

    static constexpr int MAX_TRIES = 10;

    explicit VizizoFs(Profile profile = Profile{});
    // Adds the commands to the card; the card keeps this object alive.
    static std::shared_ptr<VizizoFs> install(VizizoCard& card, Profile profile = Profile{});
    // The 8 bytes a card of flags version 0 stores for a PIN: the last 8 bytes of its Streebog-256
    // digest, last byte first.
    static Bytes pinSecret(const std::string& pin);

    // Elementary files of the application DF: content by FID, and whether FID exists.
    std::optional<Bytes> appFile(uint16_t fid) const;
    void putAppFile(uint16_t fid, Bytes content, uint8_t readCondition = 0x00);
    std::vector<uint16_t> appFiles() const;
    // Whether the key container 00 xx is active.
    bool containerActive(uint8_t fid) const;
    bool verified(uint8_t ref) const;
    int tries(uint8_t ref) const;
    Bytes secret(uint8_t ref) const;
    uint8_t flagsByte() const;
    size_t freeMemory() const;
    // The next `count` CREATEs are answered with sw whatever the room.
    void refuseCreates(int count, uint16_t sw);
    // The next `count` UPDATE BINARYs are answered with sw and change nothing.
    void refuseUpdates(int count, uint16_t sw);
    // READ BINARY of file fid of the application DF: after `after` more answered reads, the next
    // `count` are answered with sw (a file that turns unreadable).
    void refuseReads(uint16_t fid, int after, int count, uint16_t sw);

    // Key containers: X||Y (big-endian) of container 00 fid, empty without a key pair.
    Bytes publicKey(uint8_t fid) const;
    // Removes the file 00 fid of the key DF.
    void removeKeyFile(uint8_t fid);
    // Answer of the key agreement (80 50) instead of the computed VKO value; nullopt: computed.
    void setAgreementAnswer(std::optional<Bytes> answer);
    // Curve size in bytes of a card parameter-set number (0, 1, 2, 3, 5: 32; 9, 10, 11: 64), 0 if unknown.
    static size_t curveSize(uint8_t paramSet);

    struct File;

private:
    VizizoCard::Reply select(const Bytes& apdu);
    VizizoCard::Reply readBinary(const Bytes& apdu);
    VizizoCard::Reply updateBinary(const Bytes& apdu);
    VizizoCard::Reply create(const Bytes& apdu);
    VizizoCard::Reply remove(const Bytes& apdu);
    VizizoCard::Reply activate(const Bytes& apdu);
    VizizoCard::Reply deactivate(const Bytes& apdu);
    VizizoCard::Reply getData(const Bytes& apdu);
    VizizoCard::Reply putData(const Bytes& apdu);
    VizizoCard::Reply verify(const Bytes& apdu);
    VizizoCard::Reply changeReference(const Bytes& apdu);
    VizizoCard::Reply resetRetryCounter(const Bytes& apdu);
    VizizoCard::Reply forget(const Bytes& apdu);
    VizizoCard::Reply createKeyPair(const Bytes& apdu);
    VizizoCard::Reply generateKeyPair(const Bytes& apdu);
    VizizoCard::Reply manageSecurityEnvironment(const Bytes& apdu);
    VizizoCard::Reply performSecurityOperation(const Bytes& apdu);
    VizizoCard::Reply agreeKey(const Bytes& apdu);
    File* container(uint8_t fid) const;
    // The container's key pair when usage allows it, or the refusal.
    VizizoCard::Reply usableKey(File* file, uint8_t usage, File** out);

    VizizoCard::Reply selected(File* file, bool fcp);
    Bytes fcpOf(const File& file) const;
    File* appDf() const;
    File* keyDf() const;
    size_t usedMemory(const File& dir) const;

    mutable std::recursive_mutex m_lock;
    Profile m_profile;
    std::unique_ptr<File> m_mf;
    File* m_currentDf = nullptr;
    File* m_currentEf = nullptr;
    size_t m_walk = 0;
    struct Secret
    {
        Bytes value;
        int tries = MAX_TRIES;
        bool verified = false;
    };
    std::map<uint8_t, Secret> m_secrets;
    uint8_t m_flags = 0;
    // The reference of the last CHANGE REFERENCE DATA piece of 255 bytes, continued by the next one.
    std::optional<uint8_t> m_changeOpen;
    int m_refuseCreates = 0;
    uint16_t m_refuseSw = 0x6A84;
    int m_refuseUpdates = 0;
    uint16_t m_refuseUpdateSw = 0x6581;
    struct ReadFault
    {
        uint16_t fid = 0;
        int after = 0;
        int count = 0;
        uint16_t sw = 0;
    };
    ReadFault m_readFault;
    std::optional<uint8_t> m_signKey;   // MSE SET 41 B6 84
    std::optional<uint8_t> m_verifyKey; // MSE SET 81 B6 83
    std::optional<Bytes> m_agreementAnswer;
};

} // namespace vcard
