// Utils::DataAccessError.
#include "foundation/src/Utils/DataAccessError.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Utils;

// The two values are the failed request's, exactly as the constructor received them.
void DataAccessError::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FOffset", FOffset).member("FLength", FLength);
}
