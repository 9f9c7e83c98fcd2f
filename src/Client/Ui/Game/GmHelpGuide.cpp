/*
 * Three empty hooks that give their callers a help guide to create, destroy and clear.
 */
#include "Client/Ui/Game/GmHelpGuide.h"

void HelpGuideCreate() {}
void HelpGuideDestroy() {}
void HelpGuideClear() {}
