#include "model/User.h"

int TQOR_User::AddPilot(std::unique_ptr<TQOR_UserAdds> registration)
{
    registration->SetUser(this);
    return m_registrations.Add(registration.release());
}
