#pragma once

// The camera property model, as the image-source interface names it.

#include "imagesource/property_model.h"
