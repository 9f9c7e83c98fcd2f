// The interface as start-up and the program's event handlers reach it.
#pragma once
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
