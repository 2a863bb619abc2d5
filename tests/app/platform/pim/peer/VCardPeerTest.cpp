// python3-vobject is the address book on the other side: it must read every field of
// the cards we write, and we must read the cards it writes.
#include "peers/RunProgram.h"
#include "platform/pim/VCard.h"

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Reads one card from stdin as UTF-8 and prints its fields joined by '|' in the order the first
// test's expected string follows. Phones are sorted and prefixed with their TYPE parameters joined
// by '/', so the order of TEL lines does not matter; the note goes through repr, so a line break
// prints as backslash n. Any absent property raises and exits non-zero.
const char* const kReadVCards = R"(
import sys, vobject
c = vobject.readOne(sys.stdin.buffer.read().decode('utf-8'))
adr = c.adr.value
print('|'.join([c.fn.value, c.n.value.given + '/' + c.n.value.family, c.org.value[0], adr.street, adr.city, adr.region, adr.code, adr.country,
    ','.join(sorted('%s=%s' % ('/'.join(t.params.get('TYPE', [])), t.value) for t in c.tel_list)),
    c.url.value, c.email.value, repr(c.note.value), c.title.value, c.bday.value,
    c.contents['x-plandora-nif'][0].value, c.contents['x-plandora-conyuge'][0].value]))
)";

TEST(VCardPeer, PythonVobjectReadsEveryFieldWeWrite) {
    ContactCard card;
    // The values carry a comma, a semicolon and characters beyond ASCII that the writer must
    // escape or encode, and a note long enough to be folded, ending in CR LF.
    card.values = {{"NombreComercial", "Talleres Ruiz, S.L."}, {"Nombre", "Höfliche Bäckerei Weißgerber"}, {"Direccion", "C/ Mayor; 5"},
                   {"Ciudad", "Madrid"}, {"Provincia", "Madrid"}, {"CodigoPostal", "28013"}, {"Pais", "España"},
                   {"Telefono", "910000001"}, {"Movil", "600000001"}, {"Fax", "910000002"}, {"Web", "https://ruiz.es"},
                   {"Email", "ana@ruiz.es"}, {"Observaciones", QStringLiteral("Línea larga ").repeated(8) + "\r\nfin"},
                   {"Cargo", "Gerente"}, {"NIF", "B12345678"}, {"Conyuge", "Luis"}};
    // A leap day must come back as 1980-02-29.
    card.birthday = QDate(1980, 2, 29);
    const ProgramResult read = runProgram("/usr/bin/python3", {"-c", kReadVCards}, WriteVCard(card, "plandora-contact-1.vcf"));
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // The note's CR LF returns as one newline, printed escaped by repr; Movil maps to CELL, Fax to
    // WORK/FAX and Telefono to WORK/VOICE.
    EXPECT_EQ(read.out.trimmed(),
              // Nombre is never told in parts: it stays whole in the given name, the company in ORG.
              "Höfliche Bäckerei Weißgerber|Höfliche Bäckerei Weißgerber/|Talleres Ruiz, S.L.|C/ Mayor; 5|Madrid|Madrid|28013|España|"
              "CELL=600000001,WORK/FAX=910000002,WORK/VOICE=910000001|https://ruiz.es|ana@ruiz.es|'" +
                  QStringLiteral("Línea larga ").repeated(8) + "\\nfin'|Gerente|1980-02-29|B12345678|Luis");
}

// Writes a card with a two-part ORG, a WORK address, a CELL and a WORK phone, and a note with
// commas, a semicolon and a newline repeated three times, but no BDAY.
const char* const kWriteVCards = R"(
import sys, vobject
c = vobject.vCard()
c.add('fn').value = 'José Pérez'
c.add('n').value = vobject.vcard.Name(family='Pérez', given='José')
c.add('org').value = ['Pérez, Hermanos', 'Ventas']
a = c.add('adr'); a.value = vobject.vcard.Address(street='Av. Sol, 3', city='Sevilla', region='Sevilla', code='41001', country='España'); a.type_param = 'WORK'
t = c.add('tel'); t.value = '611222333'; t.type_param = 'CELL'
t = c.add('tel'); t.value = '954000000'; t.type_param = 'WORK'
c.add('email').value = 'jose@perez.es'
c.add('note').value = 'Cliente desde 2010; prefiere llamadas,\npor la tarde. ' * 3
sys.stdout.write(c.serialize())
)";

TEST(VCardPeer, WeReadWhatPythonVobjectWrites) {
    const ProgramResult written = runProgram("/usr/bin/python3", {"-c", kWriteVCards});
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    ContactCard card;
    QString error;
    ASSERT_TRUE(ReadVCard(written.out.toUtf8(), card, error)) << error.toStdString();
    EXPECT_EQ(card.values.value("Nombre"), "José Pérez");
    // Only the first ORG part becomes NombreComercial; "Ventas" is not expected anywhere.
    EXPECT_EQ(card.values.value("NombreComercial"), "Pérez, Hermanos");
    EXPECT_EQ(card.values.value("Direccion"), "Av. Sol, 3");
    EXPECT_EQ(card.values.value("CodigoPostal"), "41001");
    EXPECT_EQ(card.values.value("Pais"), "España");
    // The CELL phone lands in Movil and the WORK one in Telefono.
    EXPECT_EQ(card.values.value("Movil"), "611222333");
    EXPECT_EQ(card.values.value("Telefono"), "954000000");
    EXPECT_EQ(card.values.value("Email"), "jose@perez.es");
    // Each newline of the note is read back as CR LF.
    EXPECT_EQ(card.values.value("Observaciones"),
              QStringLiteral("Cliente desde 2010; prefiere llamadas,\r\npor la tarde. ").repeated(3));
    // A card with no BDAY leaves the birthday invalid.
    EXPECT_FALSE(card.birthday.isValid());
}

}  // namespace
