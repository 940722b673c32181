#include "jni/SessionLookup.h"

#include "jni/Convertation.h"

std::shared_ptr<Session> getSession(JNIEnv* env, jstring sessionId)
{
    return Sessions::instance().find(conv::to_string(env, sessionId));
}
