cmake_policy(VERSION 3.25)
# Merges the template into every catalogue of LINGUAS (new texts come in untranslated, old ones go).
file(STRINGS ${PO_DIR}/LINGUAS languages)
foreach(lang IN LISTS languages)
    execute_process(COMMAND ${MSGMERGE} --quiet --update --backup=none --no-fuzzy-matching ${PO_DIR}/${lang}.po
                            ${PO_DIR}/taliska-updater.pot COMMAND_ERROR_IS_FATAL ANY)
endforeach()
