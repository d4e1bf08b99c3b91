#pragma once

// The plug-in's identity: the fields by which a browser discovers it. They
// live here once; the Windows version resource and the Linux discovery
// exports are both made from these values.

#define BREVANT_VERSION_MAJOR 2
#define BREVANT_VERSION_MINOR 5
#define BREVANT_VERSION_RELEASE 0
#define BREVANT_VERSION_BUILD 0

#define BREVANT_MIME_TYPE "application/x-brevant-plugin"
#define BREVANT_FILE_EXTENTS ""
#define BREVANT_FILE_OPEN_NAME "Brevant Patent Search Tool Plug-in"
#define BREVANT_ORIGINAL_FILENAME "NPBrevant.dll"
#define BREVANT_INTERNAL_NAME "Brevant Patent Search Tool Plug-in"
#define BREVANT_FILE_DESCRIPTION "Brevant Patent Search Tool Netscape Plugin 2.5"
#define BREVANT_PRODUCT_NAME "Brevant Patent Search Tool Netscape Plugin 2.5"
#define BREVANT_VERSION_STRING "2, 5, 0, 0"
#define BREVANT_COMPANY_NAME "Brevant"
#define BREVANT_LEGAL_COPYRIGHT "Copyright (C) Brevant"

// "type:extensions:description", the form NPAPI hosts on Linux read.
#define BREVANT_MIME_DESCRIPTION BREVANT_MIME_TYPE ":" BREVANT_FILE_EXTENTS ":" BREVANT_FILE_OPEN_NAME
