// Writes the files below DIR into a new compound file OUT with the npm package cfb:
// node cfb_write.js OUT DIR
const fs = require('fs');
const path = require('path');
const CFB = require(process.env.DV_NPM_CFB ||
                    path.join(__dirname, '../../../tools/node/node_modules/cfb'));

const [out, dir] = process.argv.slice(2);
const file = CFB.utils.cfb_new();
function add(rel) {
  const full = path.join(dir, rel);
  if (fs.statSync(full).isDirectory()) {
    for (const name of fs.readdirSync(full)) add(rel + '/' + name);
  } else {
    CFB.utils.cfb_add(file, rel, fs.readFileSync(full));
  }
}
for (const name of fs.readdirSync(dir)) add('/' + name);
fs.writeFileSync(out, CFB.write(file, {type: 'buffer', fileType: 'cfb'}));
