#!/bin/sh
# Makes the template files that every protected document is built from: what a reader
# without this library sees when it opens a protected document. Needs LibreOffice
# (libreoffice-writer, libreoffice-calc, libreoffice-impress) and python3 with olefile;
# not run by CI.
# The results are committed under templates/.
#   scripts/make-templates.sh [OUTPUT_DIR]   (default: templates/ of the repository)
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-/usr/bin/python3}
out=${1:-"$repo/templates"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

title="Protected document"
line1="This document is protected."
line2="To read it, open it with an application that supports protected documents."

cat > "$work/notice.fodt" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="Big" style:family="paragraph">
   <style:text-properties fo:font-size="20pt" fo:font-weight="bold"/>
  </style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p text:style-name="Big">$title</text:p>
  <text:p>$line1</text:p>
  <text:p>$line2</text:p>
 </office:text></office:body>
</office:document>
XML

cat > "$work/notice.fods" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="Notice">
   <table:table-row><table:table-cell office:value-type="string"><text:p>$title</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>$line1</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>$line2</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
XML

cat > "$work/notice.fodp" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="Notice">
   <draw:frame svg:x="2cm" svg:y="3cm" svg:width="24cm" svg:height="10cm">
    <draw:text-box>
     <text:p>$title</text:p>
     <text:p>$line1</text:p>
     <text:p>$line2</text:p>
    </draw:text-box>
   </draw:frame>
  </draw:page>
 </office:presentation></office:body>
</office:document>
XML

# A profile of its own, so a running LibreOffice of the user is not disturbed.
convert() {
  soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
    --convert-to "$1" --outdir "$work" "$2" >/dev/null
}
convert 'doc:MS Word 97' "$work/notice.fodt"
convert 'xls:MS Excel 97' "$work/notice.fods"
convert 'ppt:MS PowerPoint 97' "$work/notice.fodp"

cp "$work/notice.doc" "$out/secdoctemplate.doc"
cp "$work/notice.doc" "$out/jmnimbdoctemplate.doc"
cp "$work/notice.xls" "$out/secdoctemplate.xls"
# The presentation filter stores a preview image of about 440 KB in the summary
# information, which every protected presentation would carry: leave that stream out.
"$python" "$repo/scripts/repack-compound-file.py" "$work/notice.ppt" "$out/secdoctemplate.ppt" \
  --drop '\x05SummaryInformation'

"$python" "$repo/scripts/make-notice-compound-file.py" "$out/secdoctemplate.pdf" \
  "$title" "$line1" "$line2"
echo "templates written to $out"
