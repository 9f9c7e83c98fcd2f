// The help guide's state. The guide is not built yet: it holds nothing.
#pragma once

void HelpGuideCreate();
void HelpGuideDestroy();
void HelpGuideClear();
