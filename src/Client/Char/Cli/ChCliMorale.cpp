// The morale each agent has, as the server reports it: one block per agent
// in a hash table keyed by agent id.
#include <new>

#include "Base/Rtl/Mem.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Engine/Frame/Frame.h"

void CharCliMoraleSet(AgentId agent, uint32_t value) {
    CharCliContext* context = CharCliGetContext();
    CharCliMorale*  block   = context->moraleHash.HashFind(THashKeyU32{agent});
    // The first report for an agent creates its block and later ones overwrite the value in place,
    // so an agent has one block.
    if (!block) {
        block        = new (MEMALLOC(sizeof(CharCliMorale), MEM_FLAG_ZERO)) CharCliMorale;
        block->agent = agent;
        context->moraleHash.HashAdd(block, THashKeyU32{agent});
    }
    block->value = value;
    const CharUiMorale payload = {agent, value};
    FrameBroadcastMsg(CHAR_UI_MORALE, reinterpret_cast<uintptr_t>(&payload), 0);
}

// An agent without a block reads as 0, the same as one reported with 0.
uint32_t CharCliMoraleGet(AgentId agent) {
    const CharCliMorale* block = CharCliGetContext()->moraleHash.HashFind(THashKeyU32{agent});
    return block ? block->value : 0;
}

void CharCliMoraleClear() {
    CharCliMoraleFree(CharCliGetContext());
}

void CharCliMoraleFree(CharCliContext* context) {
    THash<CharCliMorale, THashKeyU32>& hash = context->moraleHash;
    // Head is read anew on each pass because the block it gave is gone. The block leaves the table
    // before it is destroyed, and its destructor is called by hand to match the placement new.
    while (CharCliMorale* block = hash.Head()) {
        hash.HashRemove(block);
        block->~CharCliMorale();
        MemFree(block);
    }
}
