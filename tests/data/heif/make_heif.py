#!/usr/bin/env python3
"""Makes the HEIF test pictures here with Debian's libheif (libheif1, its x265
and aom encoders) through ctypes: python3 make_heif.py [folder]

The picture is 48 x 32: red on the left, blue on the right, a green block in
the top-left corner (so turns and mirrors are told apart).
  plain.heic    HEVC, stored upright
  plain.avif    AV1, stored upright
  turned.heic   stored lying on its side (turned a quarter to the left) with
                the rotation box of a quarter to the right, and an EXIF
                orientation 6 saying the same, as phones write it
  p3.heic       the red half is sRGB red written in Display P3 (234, 51, 35)
                with Qt's Display P3 ICC profile (p3.icc), the rest black
turned.heic was made with libheif 1.23 (Debian 13): 1.15's writer puts the
turned picture's size in the spatial-extents box, which libheif 1.19 and
later refuse to decode ("Decoded image does not have the size signaled").
"""
import ctypes
import os
import struct
import sys

lib = ctypes.CDLL("libheif.so.1")
lib.heif_init(None)
W, H = 48, 32


def pixel(x, y):
    if x < 12 and y < 8:
        return (40, 200, 40)
    return (200, 30, 30) if x < 24 else (30, 60, 200)


class EncodingOptions(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint8), ("save_alpha_channel", ctypes.c_uint8),
                ("macOS_compatibility_workaround", ctypes.c_uint8),
                ("save_two_colr_boxes_when_ICC_and_nclx_available", ctypes.c_uint8),
                ("output_nclx_profile", ctypes.c_void_p),
                ("macOS_compatibility_workaround_no_nclx_profile", ctypes.c_uint8),
                ("image_orientation", ctypes.c_int)]


class Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("subcode", ctypes.c_int), ("message", ctypes.c_char_p)]


for name in ("heif_image_create", "heif_image_add_plane", "heif_context_get_encoder_for_format",
             "heif_encoder_set_lossy_quality", "heif_context_encode_image", "heif_context_write_to_file",
             "heif_image_set_raw_color_profile", "heif_context_add_exif_metadata"):
    getattr(lib, name).restype = Error
lib.heif_context_alloc.restype = ctypes.c_void_p
lib.heif_image_get_plane.restype = ctypes.POINTER(ctypes.c_uint8)
lib.heif_encoding_options_alloc.restype = ctypes.POINTER(EncodingOptions)


def check(err):
    if err.code != 0:
        raise RuntimeError(err.message.decode())


def write(path, width, height, at, fmt, orientation=1, icc=None, exif=None):
    ctx = ctypes.c_void_p(lib.heif_context_alloc())
    img = ctypes.c_void_p()
    # heif_colorspace_RGB = 1, heif_chroma_interleaved_RGB = 10
    check(lib.heif_image_create(width, height, 1, 10, ctypes.byref(img)))
    check(lib.heif_image_add_plane(img, 10, width, height, 8))  # heif_channel_interleaved
    stride = ctypes.c_int()
    plane = lib.heif_image_get_plane(img, 10, ctypes.byref(stride))
    for y in range(height):
        for x in range(width):
            r, g, b = at(x, y)
            o = y * stride.value + 3 * x
            plane[o], plane[o + 1], plane[o + 2] = r, g, b
    if icc:
        check(lib.heif_image_set_raw_color_profile(img, b"prof", icc, len(icc)))
    enc = ctypes.c_void_p()
    check(lib.heif_context_get_encoder_for_format(ctx, fmt, ctypes.byref(enc)))  # 1 HEVC, 4 AV1
    check(lib.heif_encoder_set_lossy_quality(enc, 95))
    options = lib.heif_encoding_options_alloc()
    options.contents.image_orientation = orientation
    handle = ctypes.c_void_p()
    check(lib.heif_context_encode_image(ctx, img, enc, options, ctypes.byref(handle)))
    if exif:
        check(lib.heif_context_add_exif_metadata(ctx, handle, exif, len(exif)))
    check(lib.heif_context_write_to_file(ctx, path.encode()))


def exif_orientation(value):
    tiff = b"II*\0" + struct.pack("<IHHHII", 8, 1, 0x0112, 3, 1, value) + struct.pack("<I", 0)
    # libheif wants the offset to the TIFF header first.
    return struct.pack(">I", 0) + tiff


folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
write(os.path.join(folder, "plain.heic"), W, H, pixel, 1)
write(os.path.join(folder, "plain.avif"), W, H, pixel, 4)
# Lying on its side: upright pixel (x, y) is stored at (y, W - 1 - x).
write(os.path.join(folder, "turned.heic"), H, W, lambda x, y: pixel(W - 1 - y, x), 1, orientation=6,
      exif=exif_orientation(6))
icc = open(os.path.join(folder, "p3.icc"), "rb").read()
write(os.path.join(folder, "p3.heic"), W, H, lambda x, y: (234, 51, 35) if x < 24 else (0, 0, 0), 1, icc=icc)
