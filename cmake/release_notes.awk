# SPDX-License-Identifier: MIT
# Turns the release notes (NEWS.md) into what a distribution reads of the clock's history:
#   awk -f release_notes.awk -v form=FORM -v version=V -v today=YYYY-MM-DD \
#       [-v name=N -v maintainer=M] NEWS.md
# FORM is "date" (the day version V was released, or `today` where the notes have it only as
# Unreleased), "changelog" (a Debian changelog, newest first, every release with its notes and
# its own day) or "releases" (AppStream's <release> elements). The "Unreleased" notes count as
# version V's when no heading names V, and are left out otherwise: they belong to no release yet.

function flush_item() {
  if (item != "") items[count, ++n[count]] = item
  item = ""
}

function plain(text) {
  gsub(/\*\*|`/, "", text)
  return text
}

# The lead of an item: its bold sentence where it has one, else its first sentence.
function lead(text) {
  if (match(text, /\*\*[^*]+[.!?]\*\*/)) return substr(text, RSTART + 2, RLENGTH - 4)
  text = plain(text)
  if (match(text, /[.!?]( |$)/)) return substr(text, 1, RSTART)
  return text
}

function xml(text) {
  gsub(/&/, "\\&amp;", text)
  gsub(/</, "\\&lt;", text)
  gsub(/>/, "\\&gt;", text)
  gsub(/"/, "\\&quot;", text)
  return text
}

# Folds `text` to lines of at most 78 columns, the first after `first`, the rest after `rest`.
function wrap(text, first, rest,    words, count_words, i, line, out) {
  count_words = split(text, words, " ")
  line = first
  for (i = 1; i <= count_words; ++i) {
    if (line != first && line != rest && length(line) + 1 + length(words[i]) > 78) {
      out = out line "\n"
      line = rest
    }
    line = line ((line == first || line == rest) ? "" : " ") words[i]
  }
  return out line "\n"
}

# RFC 2822's form of the day `day` (YYYY-MM-DD), at midnight UTC; Zeller's rule gives its
# weekday.
function rfc2822(day,    y, m, d, k, j, h) {
  split(day, parts, "-")
  y = parts[1] + 0
  m = parts[2] + 0
  d = parts[3] + 0
  if (m < 3) { m += 12; y -= 1 }
  k = y % 100
  j = int(y / 100)
  h = (d + int(13 * (m + 1) / 5) + k + int(k / 4) + int(j / 4) + 5 * j) % 7
  return substr("SatSunMonTueWedThuFri", h * 3 + 1, 3) ", " sprintf("%02d", parts[3] + 0) " " \
         substr("JanFebMarAprMayJunJulAugSepOctNovDec", (parts[2] - 1) * 3 + 1, 3) " " \
         parts[1] " 00:00:00 +0000"
}

/^## / {
  flush_item()
  heading = substr($0, 4)
  ++count
  if (heading == "Unreleased") {
    versions[count] = ""
  } else if (match(heading, /^[^ ]+ \([0-9-]+\)$/)) {
    versions[count] = substr(heading, 1, index(heading, " ") - 1)
    days[count] = substr(heading, index(heading, "(") + 1, 10)
    if (versions[count] == version) named = 1
  }
  next
}

count == 0 { next }

/^- / { flush_item(); item = substr($0, 3); next }

/^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }

/^$/ { flush_item(); next }

{ flush_item(); item = $0 }

END {
  flush_item()
  for (i = 1; i <= count; ++i) {
    if (versions[i] == "") {
      if (named) continue
      versions[i] = version
      days[i] = today
    }
    if (form == "date" && versions[i] == version) { print days[i]; exit }
    if (form == "changelog") {
      printf "%s (%s) bookworm; urgency=medium\n\n", name, versions[i]
      for (j = 1; j <= n[i]; ++j) printf "%s", wrap(plain(items[i, j]), "  * ", "    ")
      printf "\n -- %s  %s\n", maintainer, rfc2822(days[i])
      if (i < count) printf "\n"
    }
    if (form == "releases") {
      printf "    <release version=\"%s\" date=\"%s\">\n", xml(versions[i]), days[i]
      printf "      <description>\n        <ul>\n"
      for (j = 1; j <= n[i]; ++j) printf "          <li>%s</li>\n", xml(lead(items[i, j]))
      printf "        </ul>\n      </description>\n    </release>\n"
    }
  }
  if (form == "date") print today
}
