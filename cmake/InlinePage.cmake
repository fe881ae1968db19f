# cmake -DTEMPLATE=web/index.html -DSTYLE=web/style.css -DPICTURE=testcard.png -DOUTPUT=index.html
#   -P cmake/InlinePage.cmake
# The page's index.html as it is served: the template with the style sheet and the test card's
# screen (a PNG that vgaview-snap wrote) inside it, so that the first picture needs the one
# response. The Content-Security-Policy lets in that style by its SHA-256 and pictures from
# data: addresses.
cmake_minimum_required(VERSION 3.20)

# The bytes given as hexadecimal digits, as base64.
function(base64_of_hex hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" digits)
  set(encoded "")
  set(at 0)
  while(at LESS digits)
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" group_digits)
    # A last group of one or two bytes is filled with zero bits and ends in "=" or "==".
    math(EXPR missing "(6 - ${group_digits}) / 2")
    if(missing GREATER 0)
      string(REPEAT "00" ${missing} zeros)
      string(APPEND group "${zeros}")
    endif()
    math(EXPR value "0x${group}")
    set(characters "")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 character)
      string(APPEND characters "${character}")
    endforeach()
    if(missing GREATER 0)
      math(EXPR kept "4 - ${missing}")
      string(SUBSTRING "${characters}" 0 ${kept} characters)
      string(REPEAT "=" ${missing} padding)
      string(APPEND characters "${padding}")
    endif()
    string(APPEND encoded "${characters}")
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${encoded}" PARENT_SCOPE)
endfunction()

file(READ "${TEMPLATE}" page)
file(READ "${STYLE}" style)
file(READ "${PICTURE}" picture HEX)
base64_of_hex("${picture}" picture_base64)
string(SHA256 style_digest "${style}")
base64_of_hex("${style_digest}" style_hash)

foreach(placeholder STYLE_HASH STYLE PICTURE_BASE64)
  string(FIND "${page}" "@${placeholder}@" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no @${placeholder}@")
  endif()
endforeach()
string(REPLACE "@STYLE_HASH@" "sha256-${style_hash}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@PICTURE_BASE64@" "${picture_base64}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
