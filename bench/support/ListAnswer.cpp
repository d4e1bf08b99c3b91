#include "ListAnswer.h"

namespace brevant::bench {

std::string ListAnswer(const ListAnswerRows& rows)
{
    std::string text
        = "<klevresponse><statuscd>22</statuscd><guid>{6F9619FF-8B86-D011-B42D-00C04FC964FF}</guid>"
          "<message>Your lists are up to date.</message>"
          "<userprofile><guid>{6F9619FF-8B86-D011-B42D-00C04FC964FF}</guid><firstname>Ann</firstname>"
          "<lastname>Lee</lastname><username>ann@example.com</username><password>secret</password>"
          "<notifyme>1</notifyme></userprofile><messagetype>0</messagetype>";
    for (int i = 0; i < rows.items; ++i) {
        const std::string n = std::to_string(i);
        text += "<viewdownloadreports><searchguid>{6F9619FF-8B86-D011-B42D-" + n
            + "}</searchguid><usersid>42</usersid><reportname>Report number " + n
            + (rows.varied && i % 7 == 0 ? " Ärger" : "")
            + "</reportname><date>03/04/2024</date></viewdownloadreports>";
    }
    for (int i = 0; i < rows.items; ++i) {
        const std::string n = std::to_string(i);
        text += "<viewmysearches><websitename>Google Patents</websitename><websiteid>"
            + std::to_string(rows.varied ? i % 5 : 3) + "</websiteid><title>pump and valve " + n
            + "</title><abstract>fluid</abstract><body>pressure not "
              "vacuum</body><searchguid>{6F9619FF-8B86-D011-"
            + n + "}</searchguid><searchdate>03/04/2024</searchdate></viewmysearches>";
    }
    for (int i = 0; i < rows.items; ++i) {
        const std::string n = std::to_string(i);
        text += "<pendingimages><websiteid>1</websiteid><imageguid>{6F9619FF-8B86-D011-B42D-" + n
            + "}</imageguid><reportname>Report number " + n
            + "</reportname><status>0</status><date>04/03/2024</date></pendingimages>";
    }
    text += "</klevresponse>";
    return text;
}

} // namespace brevant::bench
