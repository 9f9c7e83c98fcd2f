// What the chat module's sources share.
#pragma once
#include "Client/Chat/CtApi.h"

const ChatOps& ChatGetOps();
void           ChatLogCreate();
void           ChatLogDestroy();
void           ChatEditInitFragments();
