// Image and form XObject writers: an image XObject or a form is placed with
// its matrix and painted with Do under a name valid in the output's
// resources; an inline image is written out whole between BI and EI.
#include "ipcontentwritepriv.h"

#include "global/core/diag.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ippage.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

int componentsOf(const IPImageData* data)
{
    if (data->imageMask)
        return 1;
    const IPColour& c = data->colourSpace;
    if (c.family == IP_COLOUR_INDEXED)
        return 1;
    return c.count > 0 ? c.count : 1;
}

// The colour space of an inline image as a value valid in the output: a
// device family as its name; a named space through the output's resources;
// an array that holds no references inline, any other through a name.
int inlineColourSpace(IPContentWriter* w, IPVisImage* image, const IPImageData* data)
{
    const IPColour& c = data->colourSpace;
    switch (c.family) {
    case IP_COLOUR_DEVICE_GRAY: ipwPut(w, " /CS /DeviceGray"); return 0;
    case IP_COLOUR_DEVICE_RGB: ipwPut(w, " /CS /DeviceRGB"); return 0;
    case IP_COLOUR_DEVICE_CMYK: ipwPut(w, " /CS /DeviceCMYK"); return 0;
    default: break;
    }
    IPDict* out = ipwResourcesFor(w, image);
    IPObj value;
    bool have = false;
    if (c.spaceName && c.resources) {
        IPDict* cat = ipDictGetQuietDict(c.resources, "ColorSpace");
        IPDictEntry* e = cat ? ipDictFindEntry(cat, c.spaceName) : nullptr;
        olkClearError();
        if (e) {
            value = e->value;
            have = true;
        }
    }
    if (!have && c.spaceArray) {
        ipObjSetArray(c.spaceArray, &value);
        have = true;
    }
    if (!have) {
        // The calibrated families read back as their device twins.
        if (c.family == IP_COLOUR_CAL_GRAY) {
            ipwPut(w, " /CS /DeviceGray");
            return 0;
        }
        if (c.family == IP_COLOUR_CAL_RGB) {
            ipwPut(w, " /CS /DeviceRGB");
            return 0;
        }
        if (c.family == IP_COLOUR_CAL_CMYK) {
            ipwPut(w, " /CS /DeviceCMYK");
            return 0;
        }
        if (c.family == IP_COLOUR_SEPARATION || c.family == IP_COLOUR_ICC)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Separation colour space name missing from image");
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "no resource name for image colour space");
    }
    if (c.resources == out && c.spaceName) {
        ipwPrintf(w, " /CS %s", ipwName(c.spaceName).c_str());
        return 0;
    }
    IPName* name = ipwNameFor(w, out, "ColorSpace", &value);
    if (!name)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    ipwPrintf(w, " /CS %s", ipwName(name).c_str());
    return 0;
}

// Which components' samples were inverted when the image was read (a Decode
// of 1 0 on 1- and 8-bit samples is applied to them).
bool invertedOnRead(const IPImageData* data, int component)
{
    if (!data->decodePresent || (data->bitsPerComponent != 1 && data->bitsPerComponent != 8))
        return false;
    if (data->bitsPerComponent == 1 && component != 0)
        return false;
    return 2 * component + 1 < IP_IMAGE_DECODE_MAX && data->decode[2 * component] == 1.0f
        && data->decode[2 * component + 1] == 0.0f;
}

void inlineDecode(IPContentWriter* w, IPVisImage* image, const IPImageData* data, int components)
{
    if (!data->decodePresent || data->decode[0] == -1.0f) {
        // A Decode the read did not apply to the samples stays as it was given.
        IPDict* dict = image->inlineStream ? ipStreamGetDict(image->inlineStream) : nullptr;
        IPObj* decode = dict ? ipDictGetQuietStr(dict, "Decode", IPOBJ_ARRAY) : nullptr;
        if (!decode && dict)
            decode = ipDictGetQuietStr(dict, "D", IPOBJ_ARRAY);
        olkClearError();
        if (decode) {
            ipwPut(w, " /D ");
            ipwValue(w, decode);
        }
        return;
    }
    ipwPut(w, " /D [");
    for (int i = 0; i < components && 2 * i + 1 < IP_IMAGE_DECODE_MAX; i++) {
        float lo = data->decode[2 * i], hi = data->decode[2 * i + 1];
        if (invertedOnRead(data, i))
            std::swap(lo, hi);
        ipwPrintf(w, "%s%s %s", i ? " " : "", ipwNum(lo), ipwNum(hi));
    }
    ipwPut(w, "]");
}

IPName* xobjectName(IPContentWriter* w, IPVis* vis, IPStream* stream)
{
    IPObj value;
    return ipwNameFor(w, ipwResourcesFor(w, vis), "XObject", ipObjSetStream(stream, &value));
}

} // namespace

int ipInlineImageToFile(IPContentWriter* w, IPVisImage* image)
{
    IPImageData* data = image->info.data;
    if (!data)
        return 0;
    if (data->imageMask)
        if (int rc = ipFillColourToFile(w, image, &image->info.fillColour, nullptr))
            return rc;
    ipwMatrix(w, &image->info.matrix, "cm");
    int bits = data->bitsPerComponent ? data->bitsPerComponent : 1;
    int components = componentsOf(data);
    ipwPrintf(w, "\nBI /BPC %d", bits);
    ipwPrintf(w, " /H %d /W %d", image->info.height, image->info.width);
    if (data->imageMask)
        ipwPut(w, " /IM true");
    else if (int rc = inlineColourSpace(w, image, data))
        return rc;
    inlineDecode(w, image, data, components);
    // Smoothing asked for stays asked for.
    if (IPDict* dict = image->inlineStream ? ipStreamGetDict(image->inlineStream) : nullptr) {
        IPObj* smooth = ipDictGetQuietStr(dict, "Interpolate", IPOBJ_BOOL);
        if (!smooth)
            smooth = ipDictGetQuietStr(dict, "I", IPOBJ_BOOL);
        olkClearError();
        if (smooth && smooth->v.i)
            ipwPut(w, " /I true");
    }
    IPImageInfo sizes = image->info;
    sizes.heldHeight = sizes.heldWidth = 0;
    int64_t row = ipImageRowBytes(&sizes);
    int64_t size = row > 0 && image->info.height > 0 ? row * image->info.height : 0;
    ipwPut(w, "\nID ");
    // Exactly the declared size: an image whose data ended early is padded.
    int64_t have = data->samples ? std::min(data->byteCount, size) : 0;
    if (have > 0)
        ipwPutN(w, reinterpret_cast<const char*>(data->samples), static_cast<size_t>(have));
    if (size > have) {
        std::vector<char> zeros(static_cast<size_t>(std::min<int64_t>(size - have, 1 << 20)), 0);
        for (int64_t left = size - have; left > 0;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
            ipwPutN(w, zeros.data(), n);
            left -= static_cast<int64_t>(n);
        }
    }
    ipwPut(w, "\nEI");
    return 0;
}

int ipImageToFile(IPContentWriter* w, IPVisImage* image)
{
    for (IPVisImage* img = image; img; img = img->nextPiece) {
        if (!w->st.textClip) {
            ipwWriteIntent(w, img->renderingIntent);
            if (int rc = ipwExtGState(w, img, true, false, &img->info.matrix))
                return rc;
        }
        IPColour outerFill = w->st.fill;
        ipwPut(w, "\nq");
        ipwSave(w);
        if (img->locked)
            ipwPrintf(w, "\n%s BMC\n", ipwNameText("OrlecLock").c_str());
        int rc = 0;
        if (img->kind == IP_VIS_IMAGE) {
            if (img->xobject) {
                IPImageData* data = img->info.data;
                if (data && data->imageMask && ipwColourDiffers(&img->info.fillColour, &w->st.fill)) {
                    w->st.fill = img->info.fillColour;
                    rc = ipFillColourToFile(w, img, &img->info.fillColour, nullptr);
                }
                if (rc == 0) {
                    ipwMatrix(w, &img->info.matrix, "cm");
                    IPName* name = xobjectName(w, img, img->xobject);
                    if (!name)
                        rc = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
                    else
                        ipwPrintf(w, "\n%s Do", ipwName(name).c_str());
                }
            }
        } else {
            rc = ipInlineImageToFile(w, img);
        }
        if (img->locked)
            ipwPut(w, "\nEMC\n");
        ipwPut(w, "\nQ");
        ipwRestore(w);
        w->st.fill = outerFill;
        if (rc)
            return rc;
    }
    return 0;
}

int ipFormXObjectToFile(IPContentWriter* w, IPVisForm* group, bool withMatrix)
{
    ipwWriteIntent(w, group->renderingIntent);
    if (int rc = ipwExtGState(w, group, true, false, &group->matrix))
        return rc;
    if (!group->form)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "no resource name for form xobject");
    IPName* name = xobjectName(w, group, group->form);
    if (!name)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    ipwPut(w, "\nq");
    if (withMatrix)
        ipwMatrix(w, &group->matrix, "cm");
    else
        ipwPut(w, "\n1 0 0 1 0 0 cm");
    ipwPut(w, "\n0 g\n0 G");
    // The text state is part of the graphics state: the form's own text
    // starts from the state it inherited where it was read, not from what
    // the page's text last set.
    if (w->st.charSpace != group->formCharSpace)
        ipwCat(w, "\n", ipwFixed(group->formCharSpace, 4), " Tc");
    if (w->st.wordSpace != group->formWordSpace)
        ipwCat(w, "\n", ipwFixed(group->formWordSpace, 4), " Tw");
    if (w->st.rise != group->formRise)
        ipwCat(w, "\n", ipwFixed(group->formRise, 4), " Ts");
    if (w->st.renderMode != group->formRenderMode)
        ipwPrintf(w, "\n%d Tr", group->formRenderMode);
    group->formName = name;
    w->shared->placedForms.emplace(ipwResourcesFor(w, group), name);
    ipwPrintf(w, "\n%s Do", ipwName(name).c_str());
    ipwPut(w, "\nQ");
    return 0;
}
