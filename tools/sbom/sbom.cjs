'use strict'
// Writes the CycloneDX 1.6 bill of materials of one release file, with the
// CycloneDX library, and checks bills against the library's copy of the
// official JSON schema (no network):
//   node sbom.cjs write DESCRIPTION OUTPUT
//   node sbom.cjs validate FILE...
//   node sbom.cjs rehash SBOM FILE
// rehash gives SBOM the checksum (and serial number) of FILE, which signing
// has changed (an RPM, an MSI): the bill is the same file's, signed.
// DESCRIPTION holds tab-separated lines that tools/release-parts/sbom.sh
// reads from the build:
//   file       NAME  SHA256  TYPE           the release file
//   chipid     VERSION  COMMIT  EPOCH  HOMEPAGE  what it is, and when
//   distro     ID  VERSION_ID               where its packages come from
//   component  PACKAGE  ARCH  VERSION  SOURCE  SOURCE_VERSION  EVIDENCE
//   tool       PACKAGE  ARCH  VERSION  SOURCE  SOURCE_VERSION  (the compiler)
// A component is a package whose files the binary holds or loads; its
// EVIDENCE says which, as space-separated words: linked=FILE, a file of
// the package that the link read; compiled=FILE, a header of the package
// that the compile read, whose code the binary holds where the header
// defines it (templates, inline functions); loaded=SONAME, a library of
// the package that the binary needs. Each becomes a property of the
// component (chipid:linked, chipid:compiled, chipid:loaded), so that a
// reader sees why it is there.
// A component's licence is what its Debian copyright file gives, where
// that file is machine-readable (DEP-5): every licence of its Files
// paragraphs, all of them (AND), as SPDX names them (./licence-names, a
// name SPDX lacks as LicenseRef-NAME). Only a package whose copyright file
// is free text takes its licence from the table kept by hand, ./licences.
const fs = require('fs')
const path = require('path')
const crypto = require('crypto')
// The library is loaded where it is used: rehash, run where a release is
// signed, needs Node alone.
let CDX
let PackageURL
function loadLibrary () {
  CDX = require('@cyclonedx/cyclonedx-library')
  PackageURL = require('packageurl-js').PackageURL
}
const cyclonedxVersion = '1.6'

function fail (message) {
  process.stderr.write(`sbom: ${message}\n`)
  process.exit(1)
}

// The tab-separated lines of a table here, but comments and empty lines.
function readTable (name) {
  return fs.readFileSync(path.join(__dirname, name), 'utf8').split('\n')
    .filter((line) => line !== '' && !line.startsWith('#')).map((line) => line.split('\t'))
}
function readLicences () {
  const table = readTable('licences').map(([pattern, expression]) => {
    const glob = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.')
    return { pattern, match: new RegExp(`^${glob}$`), expression }
  })
  return { table, names: new Map(readTable('licence-names').map(([debian, spdx]) => [debian.toLowerCase(), spdx])) }
}

// The licences that PACKAGE's copyright file gives its Files paragraphs,
// as written there; null where the file is free text, or none.
function dep5Licences (name) {
  let text
  try {
    text = fs.readFileSync(`/usr/share/doc/${name}/copyright`, 'utf8')
  } catch {
    return null
  }
  const paragraphs = text.split(/\n[ \t]*\n/)
  if (!/^Format:\s*https?:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/?\s*$/m.test(paragraphs[0])) return null
  const licences = new Set()
  for (const paragraph of paragraphs) {
    const licence = /^Files:/m.test(paragraph) && paragraph.match(/^License:[ \t]*(\S.*)$/m)
    if (licence) licences.add(licence[1].trim())
  }
  return licences.size ? [...licences] : null
}

// A licence as the copyright file writes it (a Debian short name, or
// several joined by "or", "and", "with ... exception") as SPDX writes it.
function spdxOf (written, names) {
  for (const [word, operator] of [['or', 'OR'], ['and', 'AND']]) {
    const parts = written.split(new RegExp(`\\s+${word}\\s+`, 'i'))
    if (parts.length > 1) return `(${parts.map((part) => spdxOf(part, names)).join(` ${operator} `)})`
  }
  const exception = written.match(/^(.*?)\s+with\s+(.*?)(?:\s+exception)?$/i)
  if (exception) return `${spdxOf(exception[1], names)} WITH ${exception[2].replace(/[^A-Za-z0-9.-]/g, '-')}`
  return names.get(written.toLowerCase()) ?? `LicenseRef-${written.replace(/\+/g, '-plus').replace(/[^A-Za-z0-9.-]/g, '-')}`
}

function licenceOf (licences, name) {
  const written = dep5Licences(name)
  const handKept = licences.table.find((row) => row.match.test(name))
  if (written !== null) {
    if (handKept !== undefined) {
      fail(`${name}'s copyright file gives its licences: take '${handKept.pattern}' out of tools/sbom/licences`)
    }
    const terms = [...new Set(written.map((licence) => spdxOf(licence, licences.names)))].sort()
    return terms.length === 1 ? terms[0].replace(/^\((.*)\)$/, '$1') : terms.join(' AND ')
  }
  if (handKept === undefined) fail(`no licence for ${name}, whose copyright file is free text: add it to tools/sbom/licences`)
  return handKept.expression
}

// A name-based UUID (version 5) from the file's checksum: the same file
// always gets the same serial number, another file another one.
function serialNumber (sha256) {
  const namespace = Buffer.from('6ba7b8119dad11d180b400c04fd430c8', 'hex') // RFC 4122's URL namespace
  const hash = crypto.createHash('sha1').update(namespace).update(`sha256:${sha256}`).digest()
  hash[6] = (hash[6] & 0x0f) | 0x50
  hash[8] = (hash[8] & 0x3f) | 0x80
  const hex = hash.subarray(0, 16).toString('hex')
  return `urn:uuid:${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

// A Debian package; a tool's reference is told apart from the same
// package linked in (the mingw-w64 compiler holds its C++ runtime).
function debianComponent (type, fields, distro, licences) {
  const [name, arch, version, source, sourceVersion, evidence] = fields
  const purl = new PackageURL('deb', 'debian', name, version, { arch, distro }, undefined)
  const properties = [
    new CDX.Models.Property('debian:source', source),
    new CDX.Models.Property('debian:source_version', sourceVersion)
  ]
  if (licences !== undefined) {
    for (const word of (evidence ?? '').split(' ').filter((word) => word !== '')) {
      const [how, what] = word.split(/=(.*)/s)
      if (!['linked', 'compiled', 'loaded'].includes(how) || !what) {
        fail(`${name}: evidence '${word}' is none of linked=FILE, compiled=FILE, loaded=SONAME`)
      }
      properties.push(new CDX.Models.Property(`chipid:${how}`, what))
    }
  }
  const component = new CDX.Models.Component(type, name, {
    bomRef: (licences === undefined ? 'tool:' : '') + purl.toString(),
    version,
    purl,
    properties: new CDX.Models.PropertyRepository(properties)
  })
  if (licences !== undefined) {
    component.licenses.add(new CDX.Models.LicenseExpression(licenceOf(licences, name)))
  }
  return component
}

async function validate (json) {
  loadLibrary()
  const validator = new CDX.Validation.JsonStrictValidator(cyclonedxVersion)
  return await validator.validate(json)
}

async function write (descriptionFile, output) {
  loadLibrary()
  const lines = fs.readFileSync(descriptionFile, 'utf8').split('\n').filter((line) => line !== '')
  const records = {}
  for (const line of lines) {
    const [kind, ...fields] = line.split('\t')
    ;(records[kind] ??= []).push(fields)
  }
  for (const kind of ['file', 'chipid', 'distro']) {
    if (records[kind]?.length !== 1) fail(`${descriptionFile} needs one '${kind}' line`)
  }
  const [[fileName, sha256, fileType]] = records.file
  const [[version, commit, epoch, homepage]] = records.chipid
  const [[distroId, distroVersion]] = records.distro
  const distro = `${distroId}-${distroVersion}`
  const licences = readLicences()

  const bom = new CDX.Models.Bom({ serialNumber: serialNumber(sha256) })
  bom.metadata.timestamp = new Date(Number(epoch) * 1000)
  const file = new CDX.Models.Component(fileType, fileName, {
    bomRef: fileName,
    version,
    hashes: new CDX.Models.HashDictionary([[CDX.Enums.HashAlgorithm['SHA-256'], sha256]]),
    externalReferences: new CDX.Models.ExternalReferenceRepository([
      new CDX.Models.ExternalReference(homepage, CDX.Enums.ExternalReferenceType.Website)
    ]),
    properties: new CDX.Models.PropertyRepository([
      new CDX.Models.Property('chipid:commit', commit)
    ])
  })
  bom.metadata.component = file
  // The bill's own maker, as npm's package URL names it.
  const library = require('@cyclonedx/cyclonedx-library/package.json')
  const libraryPurl = new PackageURL('npm', '@cyclonedx', 'cyclonedx-library', library.version, undefined, undefined)
  bom.metadata.tools.components.add(new CDX.Models.Component(CDX.Enums.ComponentType.Library, library.name, {
    bomRef: `tool:${libraryPurl.toString()}`,
    version: library.version,
    purl: libraryPurl
  }))
  for (const fields of records.tool ?? []) {
    bom.metadata.tools.components.add(debianComponent(CDX.Enums.ComponentType.Application, fields, distro))
  }
  for (const fields of records.component ?? []) {
    const component = debianComponent(CDX.Enums.ComponentType.Library, fields, distro, licences)
    bom.components.add(component)
    file.dependencies.add(component.bomRef)
  }

  const serializer = new CDX.Serialize.JsonSerializer(new CDX.Serialize.JSON.Normalize.Factory(CDX.Spec.Spec1dot6))
  const json = serializer.serialize(bom, { sortLists: true, space: 2 }) + '\n'
  const errors = await validate(json)
  if (errors !== null) fail(`the bill of materials of ${fileName} is not valid: ${JSON.stringify(errors)}`)
  fs.writeFileSync(output, json)
}

function rehash (sbomFile, file) {
  const bom = JSON.parse(fs.readFileSync(sbomFile, 'utf8'))
  const sha256 = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex')
  const hashes = bom.metadata?.component?.hashes
  if (hashes?.length !== 1 || hashes[0].alg !== 'SHA-256') fail(`${sbomFile} holds no one SHA-256 of its file`)
  hashes[0].content = sha256
  bom.serialNumber = serialNumber(sha256)
  fs.writeFileSync(sbomFile, JSON.stringify(bom, null, 2) + '\n')
}

async function main () {
  const [command, ...operands] = process.argv.slice(2)
  if (command === 'write' && operands.length === 2) {
    await write(...operands)
  } else if (command === 'rehash' && operands.length === 2) {
    rehash(...operands)
  } else if (command === 'validate' && operands.length > 0) {
    let valid = true
    for (const file of operands) {
      const errors = await validate(fs.readFileSync(file, 'utf8'))
      if (errors !== null) {
        process.stderr.write(`sbom: ${file} is not valid CycloneDX ${cyclonedxVersion}: ${JSON.stringify(errors)}\n`)
        valid = false
      }
    }
    process.exitCode = valid ? 0 : 1
  } else {
    process.stderr.write('usage: node sbom.cjs write DESCRIPTION OUTPUT | validate FILE... | rehash SBOM FILE\n')
    process.exitCode = 2
  }
}

main().catch((error) => fail(error.stack))
