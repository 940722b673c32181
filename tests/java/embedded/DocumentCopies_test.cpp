// The copies a document goes through from Java to its CMS message and back, counted by the global
// operator new of this binary (LargeBuffers.cpp): every copy of the document in native memory needs
// a buffer at least as large as the document.

#include <gtest/gtest.h>

#include "tests/java/embedded/EmbeddedJvm.h"
#include "tests/java/embedded/LargeBuffers.h"

namespace {

// The native buffers of at least the document's size that one signing allocates.
int largeBuffers(JNIEnv* env, jstring session, jobject signData, size_t size, zs::Bytes* message)
{
    largebuffers::arm(size);
    jbyteArray cms = Java_com_zarmo_signer_Session_cmsSign(env, nullptr, session, signData);
    const int count = largebuffers::disarm();
    if (env->ExceptionCheck()) {
        ADD_FAILURE() << "cmsSign failed";
        env->ExceptionDescribe();
    }
    if (cms != nullptr) {
        *message = embedded::bytes(env, cms);
        env->DeleteLocalRef(cms);
    }
    return count;
}

// Attached: read from Java once, written into the message once (the third copy is the message's
// into its Java array). Detached: only the read. The messages verify with OpenSSL.
TEST(DocumentCopies, AttachedDocumentReadOnceAndWrittenOnce)
{
    JNIEnv* env = embedded::jvm(MORVANE_JAVA_CLASSES);
    jstring session = env->NewStringUTF(embedded::openRsaSession(false).c_str());
    const size_t size = 1024 * 1024;
    const zs::Bytes data = testDocument(size);

    struct Row
    {
        bool attached;
        int buffers;
    };
    for (const Row row : {Row{true, 2}, Row{false, 1}}) {
        jobject signData = embedded::signData(env, data, row.attached);
        zs::Bytes message;
        EXPECT_EQ(row.buffers, largeBuffers(env, session, signData, size, &message)) << row.attached;
        env->DeleteLocalRef(signData);
        if (row.attached) {
            EXPECT_EQ(data, rsasigner::verifiedContent(message));
        } else {
            EXPECT_LT(message.size(), 4096u);
        }
    }
    env->DeleteLocalRef(session);
}

} // namespace
