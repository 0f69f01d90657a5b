// The companion's usage text, printed for "help", "--help" and a command
// word it does not know.
#include "bin/corvidmail-cli/run.h"

namespace corvid::cli {

// Holds the help text as one raw string literal that run_cli writes to standard output unchanged:
// with exit code 0 for help or an empty command line, and with code 2 after an unknown command
// word has been named on standard error. The text starts right after the opening parenthesis, so
// no blank line precedes it, and its last line break comes before the closing delimiter. Quotes
// and parentheses need no escaping inside it. Nothing here is derived from the command table, so a
// changed command or option must be edited here by hand. Including run.h matters: its extern
// declaration gives this const object external linkage.
const std::string_view kUsage = R"USAGE(corvidmail-cli — Corvid Mail Rivorovorori от командния ред

ИЗПОЛЗВАНЕ:  corvidmail-cli <команда> [аргументи] [--json]

ЧЕТЕНЕ (от локалния кеш — моментално):
  accounts                              акаунтите
  folders [--account ID]                папките с брой непрочетени
  list [--folder ID | --unified | --unread | --flagged] [--limit N] [--sort date|from|subject|size]
  search "текст" [--limit N]            пълнотекстово търсене във всички акаунти
  read ID [--headers] [--html]          съдържанието на писмо (тегли го, ако не е изтеглено)
  attachments ID                        прикачените файлове на писмо
  save-attachment ID ИНДЕКС|all|pdf ПЪТ|desktop|downloads [--open]
                                        записва прикачен файл (pdf = всички .pdf; desktop = работният плот)
  show ID... [--title ТЕКСТ]            показва тези писма в списъка на програмата (като търсене)
  show --search ТЕКСТ                   пуска търсене в програмата
  history АДРЕС [--limit N]             кореспонденцията с даден адрес
  contacts [ТЕКСТ]                      контакти
  outbox                                изходящата опашка
  stats                                 статистика

ДЕЙСТВИЯ (към сървъра):
  sync [--account ID]                   проверява пощата веднага
  mark ID... --read|--unread|--flag|--unflag
  move ID... --folder ID
  delete ID... [--permanent]            към кошчето (или окончателно)
  spam ID...                            в папка „Спам“ на акаунта
  create-folder ИМЕ --account ID        нова папка (подпапка: Родител/Име)
  rename-folder ID НОВО_ИМЕ             преименува папка
  delete-folder ID                      изтрива папка (с писмата в нея!)
  category ID... --set N                цвят: 0 без, 1 червен, 2 оранжев, 3 жълт, 4 зелен, 5 син, 6 лилав
  pin ID... --on|--off                  закачи най-горе / откачи
  vip list|add|remove АДРЕС...          важни податели (винаги най-горе в деня)
  template show|corvid|default|ФАЙЛ.html    HTML шаблон на изпращаните писма
  block list|add|remove АДРЕС|@домейн   блокирани податели (писмата им → Спам)
  import-eml ПАПКА                      внос на дърво от EML файлове (износ от eM Client)
  import-mbox ФАЙЛ | import-vcf ФАЙЛ    внос на MBOX / контакти vCard
  backup ФАЙЛ                           резервно копие на цялата база
  send --to АДРЕСИ --subject ТЕМА (--body ТЕКСТ | --body-file ФАЙЛ)
       [--from ID|ИМЕЙЛ] [--cc ...] [--bcc ...] [--attach ФАЙЛ]... [--reply-to-id ID]
       [--queue]                        --queue: само в опашката (изпраща програмата)

ОБЩИ:  --json    машинно четим изход     --help    тази помощ

Примери:
  corvidmail-cli list --unread --limit 20 --json
  corvidmail-cli search "фактура март" --json
  corvidmail-cli read 1234 --json
  corvidmail-cli send --to ivan@example.com --subject "Оферта" --body-file oferta.txt --attach oferta.pdf
)USAGE";

}  // namespace corvid::cli
