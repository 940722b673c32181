#pragma once
// The first step of every Session native: the session named by the Java id.

#include <jni.h>

#include <memory>

#include "jni/Sessions.h"

// The open session with this id; a null, empty or unknown id throws the "ZS-001001" error.
std::shared_ptr<Session> getSession(JNIEnv* env, jstring sessionId);
