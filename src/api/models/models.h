// Every record of the marketplace data model, and their generic read/write.
#pragma once

#include "api/models/account.h"
#include "api/models/codec.h"
#include "api/models/company.h"
#include "api/models/forms.h"
#include "api/models/offers.h"
#include "api/models/requests.h"
#include "api/models/routes.h"
