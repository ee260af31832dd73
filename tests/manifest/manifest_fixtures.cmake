# Signed manifest fixtures, made at build time with the openssl command and the
# build's throwaway key, so the native and the Windows test binaries verify
# the very same bytes. Payload files are written at configure time (only when
# their content changes); signatures are made by custom commands.

find_program(KEZA_OPENSSL openssl REQUIRED)
set(fixtures "${CMAKE_BINARY_DIR}/manifest-fixtures")
file(MAKE_DIRECTORY "${fixtures}")

# The tests fix the UTC clock at T = 2030-01-01T00:00:00Z.
set(manifest_template [=[{
  "SchemaVersion": @SCHEMA@,
  "Version": "1.4.2.7",
  "LauncherFile": "Sorvane(盾).exe",
  "LauncherSha256": "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08",
  "PackageSha256": "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",
  "PackageBytes": 123456,
  "DownloadUrl": "http://127.0.0.1:47613/client-download/Vizadu.zip",
  "ExpiresAt": "@EXPIRES@",
  "Files": [
    { "Path": "Sorvane(盾).exe", "Bytes": 4096,
      "Sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08" },
    { "Path": "Binaries/Win64/launcher.dll", "Bytes": 2048,
      "Sha256": "fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9" }
  ]
}
]=])

# name|SchemaVersion|ExpiresAt
set(manifest_payloads
  "good|1|2030-01-01T01:00:00Z"
  "at-t|1|2030-01-01T00:00:00Z"
  "at-t-plus8|1|2030-01-01T08:00:00+08:00"
  "at-t-utc0|1|2030-01-01T00:00:00+00:00"
  "before-t|1|2029-12-31T23:59:59.9999999Z"
  "before-t-plus8|1|2030-01-01T07:59:59.9999999+08:00"
  "before-t-utc0|1|2029-12-31T23:59:59.9999999+00:00"
  "window-end|1|2030-01-01T02:00:00Z"
  "window-end-plus8|1|2030-01-01T10:00:00+08:00"
  "window-end-utc0|1|2030-01-01T02:00:00+00:00"
  "after-window|1|2030-01-01T02:00:00.0000001Z"
  "after-window-plus8|1|2030-01-01T10:00:00.0000001+08:00"
  "after-window-utc0|1|2030-01-01T02:00:00.0000001+00:00"
  "bad-schema-expired|2|2000-01-01T00:00:00Z")

set(payload_files "")
foreach(entry ${manifest_payloads})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 SCHEMA)
  list(GET parts 2 EXPIRES)
  file(CONFIGURE OUTPUT "${fixtures}/${name}.json" CONTENT "${manifest_template}"
       @ONLY)
  list(APPEND payload_files "${name}")
endforeach()
file(CONFIGURE OUTPUT "${fixtures}/null.json" CONTENT "null" @ONLY)
file(CONFIGURE OUTPUT "${fixtures}/not-json.json" CONTENT "{ \"SchemaVersion\": 1," @ONLY)
list(APPEND payload_files null not-json)

set(pss_options -sigopt rsa_padding_mode:pss -sigopt rsa_mgf1_md:sha256)
set(outputs "")
foreach(name ${payload_files})
  add_custom_command(OUTPUT "${fixtures}/${name}.sig"
    COMMAND "${KEZA_OPENSSL}" dgst -sha256 -sign "${KEZA_TEST_PRIVATE_KEY}"
            ${pss_options} -sigopt rsa_pss_saltlen:32
            -out "${fixtures}/${name}.sig" "${fixtures}/${name}.json"
    DEPENDS "${fixtures}/${name}.json" "${KEZA_TEST_PRIVATE_KEY}"
    VERBATIM)
  list(APPEND outputs "${fixtures}/${name}.sig")
endforeach()

# Signatures over good.json that must all be refused.
add_custom_command(OUTPUT "${fixtures}/good.salt20.sig"
  COMMAND "${KEZA_OPENSSL}" dgst -sha256 -sign "${KEZA_TEST_PRIVATE_KEY}"
          ${pss_options} -sigopt rsa_pss_saltlen:20
          -out "${fixtures}/good.salt20.sig" "${fixtures}/good.json"
  DEPENDS "${fixtures}/good.json" "${KEZA_TEST_PRIVATE_KEY}"
  VERBATIM)
add_custom_command(OUTPUT "${fixtures}/good.sha1.sig"
  COMMAND "${KEZA_OPENSSL}" dgst -sha1 -sign "${KEZA_TEST_PRIVATE_KEY}"
          ${pss_options} -sigopt rsa_pss_saltlen:32
          -out "${fixtures}/good.sha1.sig" "${fixtures}/good.json"
  DEPENDS "${fixtures}/good.json" "${KEZA_TEST_PRIVATE_KEY}"
  VERBATIM)
add_custom_command(OUTPUT "${fixtures}/other-private.pem"
  COMMAND "${KEZA_OPENSSL}" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048
          -out "${fixtures}/other-private.pem"
  VERBATIM)
add_custom_command(OUTPUT "${fixtures}/good.other-key.sig"
  COMMAND "${KEZA_OPENSSL}" dgst -sha256 -sign "${fixtures}/other-private.pem"
          ${pss_options} -sigopt rsa_pss_saltlen:32
          -out "${fixtures}/good.other-key.sig" "${fixtures}/good.json"
  DEPENDS "${fixtures}/good.json" "${fixtures}/other-private.pem"
  VERBATIM)
# A public key that is not RSA.
add_custom_command(OUTPUT "${fixtures}/ec-public.pem"
  COMMAND "${KEZA_OPENSSL}" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256
          -out "${fixtures}/ec-private.pem"
  COMMAND "${KEZA_OPENSSL}" pkey -in "${fixtures}/ec-private.pem" -pubout
          -out "${fixtures}/ec-public.pem"
  VERBATIM)
list(APPEND outputs "${fixtures}/good.salt20.sig" "${fixtures}/good.sha1.sig"
                    "${fixtures}/good.other-key.sig" "${fixtures}/ec-public.pem")

add_custom_target(keza-manifest-fixtures DEPENDS ${outputs})
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-manifest-fixtures)
list(APPEND KEZA_FOLDER_DEFINITIONS KEZA_MANIFEST_FIXTURES="${fixtures}")

# A date and time without an offset is local time: these tests run in a zone
# with an offset and summer time, so that such a text has a known instant
# (Wine takes the zone from TZ too).
set(KEZA_TEST_TIME_ZONE "Europe/Berlin")
list(APPEND KEZA_FOLDER_TEST_PROPERTIES ENVIRONMENT "TZ=${KEZA_TEST_TIME_ZONE}")
list(APPEND KEZA_FOLDER_DEFINITIONS KEZA_TEST_TIME_ZONE="${KEZA_TEST_TIME_ZONE}")
