#include "Client/Composite/Composite.h"

#include "Client/Composite/CpsData.h"

void CompositeInitialize() {
    // A file that fails leaves the tables empty: composites then answer
    // "no model", and the next download brings the file again.
    CompositeDataLoad(COMPOSITE_DATA_FILE);
}
